#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Full Unicode lower-casing of UTF-8 text.
std::string toLowerUnicode(std::string_view utf8);
// Full Unicode upper-casing of UTF-8 text (ASCII text takes a fast path).
std::string toUpperUnicode(std::string_view utf8);
// Upper-casing of ASCII letters only; other bytes are kept.
std::string toUpperAscii(std::string_view text);
// Lower-casing of ASCII letters only; other bytes are kept.
std::string toLowerAscii(std::string_view text);
// The text without leading and trailing Unicode white space.
std::string trimmed(std::string_view utf8);
// Number of UTF-16 code units the UTF-8 text occupies.
std::size_t utf16Length(std::string_view utf8);
// Three-way comparison of two UTF-8 texts by their UTF-16 code units: negative, zero or positive.
int compareUtf16(std::string_view a, std::string_view b);
// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace corvane
