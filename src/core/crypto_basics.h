#pragma once

#include <array>
#include <cstddef>

#include "core/bytes.h"

namespace corvane {

// Hash functions the system's MACs and digests are built on.
enum class HashFunction { sha1, sha256, sha512 };

// Fills a buffer with bytes from the operating system's secure random source.
void secureRandomFill(std::span<std::uint8_t> out);
Bytes secureRandomBytes(std::size_t count);
// A uniformly distributed integer in [0, bound) from the secure source (rejection sampling).
std::uint32_t secureRandomBelow(std::uint32_t bound);

std::array<std::uint8_t, 32> sha256(ByteView data);

// HMAC (RFC 2104) of the data under the key. Writes the MAC into `out` (at least 64 bytes) and
// returns its length: 20, 32 or 64 bytes. Allocates nothing.
std::size_t hmacInto(HashFunction hash, ByteView key, ByteView data, std::span<std::uint8_t> out);
// HMAC (RFC 2104) of the data under the key, as a new byte string.
Bytes hmac(HashFunction hash, ByteView key, ByteView data);

}  // namespace corvane
