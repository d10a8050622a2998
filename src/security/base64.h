#pragma once

#include <string>
#include <string_view>

#include "core/bytes.h"

namespace corvane {

// Standard Base64 (RFC 4648 section 4) with "=" padding.
std::string toBase64(ByteView bytes);
// Appends the standard padded Base64 of `bytes` to `out`, growing it once.
void appendBase64(std::string& out, ByteView bytes);
// URL-safe Base64 (RFC 4648 section 5, "-" and "_") with "=" padding.
std::string toBase64Url(ByteView bytes);
// URL-safe Base64 without any "=".
std::string toBase64UrlUnpadded(ByteView bytes);

// Strict standard Base64: padded to a multiple of four, only the standard alphabet, no white
// space, unused bits zero. Anything else fails with the FormatError "Invalid Base64 text".
Bytes fromBase64(std::string_view text);
// Strict URL-safe Base64, with or without the "=" padding (if present it must be complete).
// Anything else fails with the FormatError "Invalid Base64 text".
Bytes fromBase64Url(std::string_view text);

}  // namespace corvane
