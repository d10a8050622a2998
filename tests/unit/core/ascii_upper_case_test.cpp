// The table-free upper-casing must agree with Qt's full Unicode case tables on every character,
// as far as the secret and algorithm matching can see: the same ASCII result, or "not ASCII".
#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include "core/ascii_upper_case.h"

namespace corvane {
namespace {

std::string utf8Of(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1).toStdString();
}

// What Qt makes of the text: upper case by the full rules, white space left out when asked,
// every character still above ASCII replaced.
std::string qtReference(const std::string& utf8, char replacement, bool dropWhiteSpace) {
    const QString upper = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUpper();
    std::string out;
    for (const uint c : upper.toUcs4()) {
        if (dropWhiteSpace && isUnicodeWhiteSpace(c)) {
            continue;
        }
        out.push_back(c < 0x80 ? static_cast<char>(c) : replacement);
    }
    return out;
}

TEST(AsciiUpperCase, AgreesWithQtOnEveryCodePoint) {
    int mismatches = 0;
    for (char32_t c = 0; c <= 0x10FFFF && mismatches < 5; ++c) {
        // Lone surrogates have no UTF-8 form; U+FEFF at the start is taken for a byte-order mark.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF) {
            continue;
        }
        const std::string text = "a" + utf8Of(c);
        for (const bool drop : {false, true}) {
            // A character whose upper case is partly ASCII (ŉ → ʼN) may keep that part or not:
            // either way the text holds a replacement and can match nothing.
            const std::string expected = qtReference(text, '!', drop);
            const std::string ours = upperCaseTowardAscii(text, '!', drop);
            const bool agrees = expected.find('!') == std::string::npos
                                    ? ours == expected
                                    : ours.find('!') != std::string::npos;
            if (!agrees) {
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " drop " << drop;
                ++mismatches;
            }
        }
    }
}

TEST(AsciiUpperCase, WhiteSpaceAndMalformedBytes) {
    struct Case {
        std::string text;
        bool drop;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"jbsw y3dp", true, "JBSWY3DP"},
        {"jbsw y3dp", false, "JBSW Y3DP"},
        {"a\xc2\xa0"
         "b\xe3\x80\x80"
         "c\xef\xbb\xbf",
         true, "ABC"},
        {"stra\xc3\x9f"
         "e",
         false, "STRASSE"},
        {"\xc5\xbfha1", false, "SHA1"},
        {"a\xff"
         "b",
         true, "A!B"},
        {"\xc0\xaf", true, "!!"},            // overlong
        {"\xed\xa0\x80", true, "!!!"},       // a surrogate
        {"\xe2\x82", true, "!!"},            // cut short
        {"\xf4\x90\x80\x80", true, "!!!!"},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upperCaseTowardAscii(c.text, '!', c.drop), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace corvane
