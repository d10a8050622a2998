#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Upper-cases UTF-8 text as full Unicode case rules do, for text that is matched against ASCII
// names and alphabets: ASCII letters, and the few other characters whose upper case is all ASCII
// (ß → SS, ı → I, ſ → S, the Latin ligatures ﬀ to ﬆ), take their upper case; every other
// non-ASCII character, and every malformed byte, becomes `replacement`. With `dropWhiteSpace`,
// ASCII and Unicode white space is left out. Needs no Unicode tables.
std::string upperCaseTowardAscii(std::string_view utf8, char replacement, bool dropWhiteSpace);

// True for the white space a text field knows: ASCII's and Unicode's space separators.
bool isUnicodeWhiteSpace(char32_t codePoint);

}  // namespace corvane
