#include <gtest/gtest.h>

#include "core/error.h"
#include "security/base64.h"

namespace corvane {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
    const struct {
        const char* input;
        const char* padded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(toBase64(bytesOf(c.input)), c.padded);
        EXPECT_EQ(textOf(fromBase64(c.padded)), c.input);
        EXPECT_EQ(textOf(fromBase64Url(c.padded)), c.input);
    }
}

TEST(Base64, UrlSafeAlphabetWithAndWithoutPadding) {
    const Bytes bytes = {0xfb, 0xff, 0xbf, 0xfe};
    EXPECT_EQ(toBase64(bytes), "+/+//g==");
    EXPECT_EQ(toBase64Url(bytes), "-_-__g==");
    EXPECT_EQ(toBase64UrlUnpadded(bytes), "-_-__g");
    EXPECT_EQ(fromBase64Url("-_-__g"), bytes);
    EXPECT_EQ(fromBase64Url("-_-__g=="), bytes);
    EXPECT_EQ(fromBase64("+/+//g=="), bytes);
}

TEST(Base64, StrictDecodingRefusesEverythingElse) {
    const char* badStandard[] = {
        "Zg",        // padding missing
        "Zg=",       // padding incomplete
        "Zm9v=",     // padding where none belongs
        "Zh==",      // unused bits set
        "-_-__g==",  // URL-safe alphabet
        "Zm9v\n",    // white space
        "Z===",      // too much padding
        "Zm=v",      // padding inside
        "A",
    };
    for (const char* text : badStandard) {
        EXPECT_THROW(fromBase64(text), FormatError) << text;
    }
    const char* badUrl[] = {"+/+//g==", "-_-__g=", "A", "Zh", "Zg==="};
    for (const char* text : badUrl) {
        EXPECT_THROW(fromBase64Url(text), FormatError) << text;
    }
    try {
        fromBase64("not base64!");
        FAIL();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), "Invalid Base64 text");
    }
}

}  // namespace
}  // namespace corvane
