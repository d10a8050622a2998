/*
 * Tests the Base64 codecs against RFC 4648 vectors, every input length from 0 to 49 bytes, and
 * every byte value at every position of a 96-symbol text. They cover the standard and URL-safe
 * encoders, appendBase64, and two strict decoders: fromBase64 refuses anything not in exact padded
 * standard form, while fromBase64Url accepts either padding form.
 */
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
        // The URL decoder also accepts these padded texts, since none of them uses '+' or '/'.
        EXPECT_EQ(textOf(fromBase64Url(c.padded)), c.input);
    }
}

TEST(Base64, UrlSafeAlphabetWithAndWithoutPadding) {
    const Bytes bytes = {0xfb, 0xff, 0xbf, 0xfe};
    // These bytes encode to text containing '+' and '/', so the two alphabets give visibly
    // different output.
    EXPECT_EQ(toBase64(bytes), "+/+//g==");
    EXPECT_EQ(toBase64Url(bytes), "-_-__g==");
    EXPECT_EQ(toBase64UrlUnpadded(bytes), "-_-__g");
    EXPECT_EQ(fromBase64Url("-_-__g"), bytes);
    EXPECT_EQ(fromBase64Url("-_-__g=="), bytes);
    EXPECT_EQ(fromBase64("+/+//g=="), bytes);
}

TEST(Base64, StrictDecodingRefusesEverythingElse) {
    // The standard decoder requires exact padding, zero unused bits and the standard alphabet, and
    // refuses whitespace.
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
    // The URL decoder refuses standard symbols, partial padding, a lone symbol, nonzero unused
    // bits and excess padding.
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

TEST(Base64, RoundTripsEveryLengthAndRefusesABadSymbolAnywhere) {
    Bytes bytes;
    // Lengths 0–49 cover every remainder mod 3, and the input grows by one byte per loop.
    for (std::size_t size = 0; size < 50; ++size) {
        SCOPED_TRACE(size);
        const std::string text = toBase64(bytes);
        EXPECT_EQ(fromBase64(text), bytes);
        EXPECT_EQ(fromBase64Url(toBase64UrlUnpadded(bytes)), bytes);
        std::string appended = "prefix";
        // appendBase64 adds to existing text and leaves the prefix untouched.
        appendBase64(appended, bytes);
        EXPECT_EQ(appended, "prefix" + text);
        // Only symbols before any padding are corrupted; '*' belongs to neither alphabet.
        const std::size_t symbols =
            text.find('=') == std::string::npos ? text.size() : text.find('=');
        for (std::size_t at = 0; at < symbols; ++at) {
            std::string bad = text;
            bad[at] = '*';
            EXPECT_THROW(fromBase64(bad), FormatError) << at;
        }
        // size × 37 + 11 is cut to 8 bits, so the bytes vary across the whole range.
        bytes.push_back(static_cast<std::uint8_t>(size * 37 + 11));
    }
}

TEST(Base64, EveryByteAtEveryPlaceOfALongTextIsDecodedOrRefusedAsItsAlphabetSays) {
    // 96 symbols: long texts are decoded sixteen symbols at a time where the processor allows.
    Bytes bytes(72);
    // 72 bytes encode to exactly 96 symbols with no padding, since 72 is a multiple of 3.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 53 + 7);
    }
    const std::string text = toBase64(bytes);
    const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string changed = text;
            changed[at] = static_cast<char>(byte);
            // Any byte outside the standard alphabet, '=' included, must be refused at every
            // position.
            if (standard.find(static_cast<char>(byte)) == std::string::npos) {
                EXPECT_THROW(fromBase64(changed), FormatError) << at << " " << byte;
            } else {
                // The symbol's value lands in the right bits: encoding the result gives the text.
                EXPECT_EQ(toBase64(fromBase64(changed)), changed) << at << " " << byte;
            }
        }
    }
}

}  // namespace
}  // namespace corvane
