#pragma once

#include <cstdint>
#include <string_view>

#include "core/bytes.h"
#include "core/clock.h"

namespace corvane::testing {

// A clock standing still at a whole Unix second, moved by hand.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(std::int64_t seconds) : now_(instantFromEpochSeconds(seconds)) {}
    Instant now() const override { return now_; }
    void set(Instant instant) { now_ = instant; }

  private:
    Instant now_;
};

// Writes a big-endian unsigned 32-bit value at `offset`.
inline void putUint32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<std::uint8_t>(value);
}

// Copies ASCII text into the bytes at `offset`.
inline void putText(Bytes& bytes, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
    }
}

}  // namespace corvane::testing
