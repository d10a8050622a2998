#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// An owned byte string.
using Bytes = std::vector<std::uint8_t>;
// A read-only view of bytes.
using ByteView = std::span<const std::uint8_t>;

// Lower-case hexadecimal, two digits per byte.
std::string toHex(ByteView bytes);
// Parses hexadecimal of either case; throws FormatError on odd length or a non-hex digit.
Bytes fromHex(std::string_view hex);
// The UTF-8 bytes of a text.
inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
// A text holding the given bytes unchanged.
inline std::string textOf(ByteView bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace corvane
