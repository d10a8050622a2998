#include "core/sha1.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane {
namespace {

std::uint32_t loadBigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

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
        compress(buffer_.data());
        buffered_ = 0;
    }
    for (; left >= kBlockSize; in += kBlockSize, left -= kBlockSize) {
        compress(in);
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
    if (buffered_ > kBlockSize - 8) {
        std::memset(buffer_.data() + buffered_, 0, kBlockSize - buffered_);
        compress(buffer_.data());
        buffered_ = 0;
    }
    std::memset(buffer_.data() + buffered_, 0, kBlockSize - 8 - buffered_);
    storeBigEndian32(static_cast<std::uint32_t>(bitLength >> 32), buffer_.data() + 56);
    storeBigEndian32(static_cast<std::uint32_t>(bitLength), buffer_.data() + 60);
    compress(buffer_.data());
    for (std::size_t i = 0; i < state_.size(); ++i) {
        storeBigEndian32(state_[i], digest.data() + 4 * i);
    }
    reset();
}

void Sha1::compress(const std::uint8_t* block) {
    // FIPS 180-4 section 6.1.2, with the message schedule kept as a ring of 16 words.
    std::array<std::uint32_t, 16> w{};
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = loadBigEndian32(block + 4 * t);
    }
    std::uint32_t a = state_[0];
    std::uint32_t b = state_[1];
    std::uint32_t c = state_[2];
    std::uint32_t d = state_[3];
    std::uint32_t e = state_[4];
    // One step: the schedule's word for step t (the block's own words for the first 16), then the
    // five words turn by one. Each quarter of the 80 steps has its own function and constant.
    const auto step = [&](std::size_t t, std::uint32_t f, std::uint32_t k) {
        if (t >= 16) {
            w[t % 16] =
                std::rotl(w[(t - 3) % 16] ^ w[(t - 8) % 16] ^ w[(t - 14) % 16] ^ w[t % 16], 1);
        }
        const std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t % 16];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    };
    for (std::size_t t = 0; t < 20; ++t) {
        step(t, (b & c) | (~b & d), 0x5a827999);  // Ch
    }
    for (std::size_t t = 20; t < 40; ++t) {
        step(t, b ^ c ^ d, 0x6ed9eba1);  // Parity
    }
    for (std::size_t t = 40; t < 60; ++t) {
        step(t, (b & c) | (b & d) | (c & d), 0x8f1bbcdc);  // Maj
    }
    for (std::size_t t = 60; t < 80; ++t) {
        step(t, b ^ c ^ d, 0xca62c1d6);  // Parity
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

std::array<std::uint8_t, Sha1::kDigestSize> sha1(ByteView data) {
    Sha1 hasher;
    hasher.update(data);
    std::array<std::uint8_t, Sha1::kDigestSize> digest{};
    hasher.finish(digest);
    return digest;
}

}  // namespace corvane
