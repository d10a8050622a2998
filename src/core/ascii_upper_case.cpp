/*
 * Upper-cases UTF-8 text toward ASCII. nextCodePoint decodes one code point at a time; ASCII
 * letters become capitals, and the few characters above ASCII whose full upper case is pure ASCII
 * are mapped through kAsciiUpperCases. Every other character, and each byte of a malformed
 * sequence, becomes the replacement character. Characters that isUnicodeWhiteSpace accepts can be
 * dropped on request.
 */
#include "core/ascii_upper_case.h"

#include <optional>

namespace corvane {
namespace {

struct SpecialUpperCase {
    char32_t codePoint;
    std::string_view upper;
};

// Every character above ASCII whose full upper case is made of ASCII characters only. The unit
// test checks this list against Qt's case tables for every code point.
constexpr SpecialUpperCase kAsciiUpperCases[] = {
    {0x00DF, "SS"}, {0x0131, "I"},   {0x017F, "S"},   {0xFB00, "FF"}, {0xFB01, "FI"},
    {0xFB02, "FL"}, {0xFB03, "FFI"}, {0xFB04, "FFL"}, {0xFB05, "ST"}, {0xFB06, "ST"},
};

// Decodes the code point at `at` and moves past it; none for a malformed sequence (then `at`
// moves one byte on).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above could
    // only start values past U+10FFFF, so both fall to the malformed branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        ++at;
        return std::nullopt;
    }
    // A sequence cut off at the end consumes one byte. For example, a trailing "\xE2\x82" gives
    // two replacements: one for the lead byte and one for the stray continuation byte.
    if (at + length > text.size()) {
        ++at;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        // Each continuation byte must have the form 10xxxxxx; its low six bits are appended to the
        // value.
        if ((next & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // This catches overlong forms (E0 80 80 decodes to 0, below 0x800), F4 sequences above
    // U+10FFFF, and the UTF-16 surrogate range.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return value;
}

}  // namespace

bool isUnicodeWhiteSpace(char32_t u) {
    return u == 0x09 || u == 0x0a || u == 0x0b || u == 0x0c || u == 0x0d || u == 0x20 ||
           u == 0xa0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200a) || u == 0x2028 || u == 0x2029 ||
           u == 0x202f || u == 0x205f || u == 0x3000 || u == 0xfeff;
}

std::string upperCaseTowardAscii(std::string_view utf8, char replacement, bool dropWhiteSpace) {
    std::string out;
    // No step writes more bytes than it consumes: ß goes from two bytes to "SS", ﬃ from three to
    // "FFI", and a malformed byte to one replacement. So this reservation is always enough.
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::optional<char32_t> codePoint = nextCodePoint(utf8, at);
        if (!codePoint) {
            out.push_back(replacement);
            continue;
        }
        const char32_t c = *codePoint;
        // The white-space test comes before the ASCII branch, so when dropping is asked for,
        // spaces, tabs and line breaks go too.
        if (dropWhiteSpace && isUnicodeWhiteSpace(c)) {
            continue;
        }
        if (c < 0x80) {
            // Subtracting 32 maps 'a'..'z' onto 'A'..'Z'; other ASCII characters pass unchanged.
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c));
            continue;
        }
        bool mapped = false;
        // A linear scan of the ten-entry table; anything not found there becomes the replacement
        // below.
        for (const SpecialUpperCase& special : kAsciiUpperCases) {
            if (special.codePoint == c) {
                out.append(special.upper);
                mapped = true;
                break;
            }
        }
        if (!mapped) {
            out.push_back(replacement);
        }
    }
    return out;
}

}  // namespace corvane
