#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bytes.h"

namespace corvane {

// SHA-1 (FIPS 180-4), fed in pieces. Kept only because HMAC-SHA-1 is the TOTP default; nothing
// new is built on it.
class Sha1 {
  public:
    static constexpr std::size_t kDigestSize = 20;  // bytes of the digest
    static constexpr std::size_t kBlockSize = 64;   // bytes the compression takes at a time

    // Starts an empty message.
    Sha1() { reset(); }
    // Wipes the state and the buffered input.
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    // Forgets everything fed so far and starts an empty message.
    void reset();
    // Appends bytes to the message.
    void update(ByteView data);
    // Pads the message, writes its digest and starts an empty message again.
    void finish(std::span<std::uint8_t, kDigestSize> digest);

  private:
    std::array<std::uint32_t, 5> state_{};
    std::array<std::uint8_t, kBlockSize> buffer_{};  // the tail of the message not yet compressed
    std::size_t buffered_ = 0;                       // bytes used in buffer_
    std::uint64_t length_ = 0;                       // bytes of the whole message so far
};

// The SHA-1 digest of the data in one call.
std::array<std::uint8_t, Sha1::kDigestSize> sha1(ByteView data);

}  // namespace corvane
