/*
 * Streams a message through SHA-1. update fills a 64-byte buffer, hands each full block (or whole
 * blocks straight from the input) to sha1_blocks::compress and counts the total length. finish
 * appends the padding and the length, writes the five state words big-endian and resets. Between
 * calls buffered_ stays below 64, so finish always has room for its 0x80 byte.
 */
#include "core/sha1.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "core/sha1_blocks.h"

namespace corvane {
namespace {

void storeBigEndian32(std::uint32_t value, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

Sha1::~Sha1() {
    sodium_memzero(this, sizeof *this);
}

void Sha1::reset() {
    // FIPS 180-4 section 5.3.1.
    state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    buffered_ = 0;
    length_ = 0;
}

void Sha1::update(ByteView data) {
    if (data.empty()) {
        return;
    }
    const std::uint8_t* in = data.data();
    std::size_t left = data.size();
    // Counted before any early return, so the length written by finish covers every byte fed.
    length_ += left;
    if (buffered_ > 0) {
        const std::size_t take = std::min(left, kBlockSize - buffered_);
        std::memcpy(buffer_.data() + buffered_, in, take);
        buffered_ += take;
        in += take;
        left -= take;
        if (buffered_ < kBlockSize) {
            return;
        }
        sha1_blocks::compress(state_, buffer_.data());
        buffered_ = 0;
    }
    // Whole blocks are compressed from the caller's memory without copying; e.g. 150 bytes with an
    // empty buffer compress two blocks and leave 22 buffered.
    for (; left >= kBlockSize; in += kBlockSize, left -= kBlockSize) {
        sha1_blocks::compress(state_, in);
    }
    if (left > 0) {
        std::memcpy(buffer_.data(), in, left);
        buffered_ = left;
    }
}

void Sha1::finish(std::span<std::uint8_t, kDigestSize> digest) {
    // FIPS 180-4 section 5.1.1: a one bit, zeros up to 56 bytes into a block, then the message
    // length in bits as a big-endian 64-bit number.
    const std::uint64_t bitLength = length_ * 8;
    buffer_[buffered_++] = 0x80;
    // Past 56 bytes there is no room for the 8-byte length, so this block is zero-filled and
    // compressed and the length goes in a fresh one; e.g. 60 buffered bytes before the 0x80 make
    // two final blocks, 55 or 3 make one.
    if (buffered_ > kBlockSize - 8) {
        std::memset(buffer_.data() + buffered_, 0, kBlockSize - buffered_);
        sha1_blocks::compress(state_, buffer_.data());
        buffered_ = 0;
    }
    std::memset(buffer_.data() + buffered_, 0, kBlockSize - 8 - buffered_);
    storeBigEndian32(static_cast<std::uint32_t>(bitLength >> 32), buffer_.data() + 56);
    storeBigEndian32(static_cast<std::uint32_t>(bitLength), buffer_.data() + 60);
    sha1_blocks::compress(state_, buffer_.data());
    for (std::size_t i = 0; i < state_.size(); ++i) {
        storeBigEndian32(state_[i], digest.data() + 4 * i);
    }
    reset();
}

std::array<std::uint8_t, Sha1::kDigestSize> sha1(ByteView data) {
    Sha1 hasher;
    hasher.update(data);
    std::array<std::uint8_t, Sha1::kDigestSize> digest{};
    hasher.finish(digest);
    return digest;
}

}  // namespace corvane
