/*
 * Checks UTF-8 validation, including a bad byte at every offset of a long ASCII run, then UTF-16
 * length, trimming, Unicode lower-casing and hex round trips.
 */
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/error.h"
#include "core/text.h"

namespace corvane {
namespace {

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    // A lone lead byte, an overlong form, a surrogate, a value above U+10FFFF, a stray
    // continuation byte and a cut-off sequence must each be refused.
    for (const char* bad :
         {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xe2\x82"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
    }
}

// ASCII runs are passed over in blocks: a bad byte must be found wherever it falls.
TEST(Text, Utf8ValidationFindsABadByteAtEveryOffset) {
    for (std::size_t offset = 0; offset < 70; ++offset) {
        std::string text(80, 'a');
        EXPECT_TRUE(isValidUtf8(text));
        text.replace(offset, 1, "\xc3\xa9");
        EXPECT_TRUE(isValidUtf8(text)) << offset;
        // Each replace undoes the previous one: the two bytes of é become one \xff, which then
        // becomes a cut-off three-byte sequence.
        text.replace(offset, 2, "\xff");
        EXPECT_FALSE(isValidUtf8(text)) << offset;
        text.replace(offset, 1, "\xe2\x82");
        EXPECT_FALSE(isValidUtf8(text)) << offset;
    }
}

TEST(Text, Utf16LengthAndTrim) {
    // The emoji is one surrogate pair in UTF-16, so the letter and it count 3.
    EXPECT_EQ(utf16Length("a\xf0\x9f\x98\x80"), 3u);
    EXPECT_EQ(trimmed(" \t x y \n"), "x y");
    EXPECT_EQ(toLowerUnicode("ÀB"), "àb");
}

TEST(Bytes, HexRoundTrip) {
    // Upper-case digits are read, but toHex writes lower case.
    EXPECT_EQ(toHex(fromHex("00ffA5")), "00ffa5");
    EXPECT_THROW(fromHex("abc"), FormatError);
    EXPECT_THROW(fromHex("zz"), FormatError);
}

}  // namespace
}  // namespace corvane
