#pragma once

#include <cstdint>

#include "core/bytes.h"
#include "core/clock.h"

namespace corvane::fuzzing {

// A clock standing still at a whole Unix second.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(std::int64_t seconds) : now_(instantFromEpochSeconds(seconds)) {}
    Instant now() const override { return now_; }

  private:
    Instant now_;
};

// A clock set to the big-endian 32-bit time at `offset` of the input, so that inputs with a
// consistent lifetime get past the clock checks and reach the later steps.
inline FixedClock clockFromPacket(ByteView bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) {
        return FixedClock(1'700'000'000);
    }
    const std::int64_t seconds = static_cast<std::int64_t>(bytes[offset]) << 24 |
                                 static_cast<std::int64_t>(bytes[offset + 1]) << 16 |
                                 static_cast<std::int64_t>(bytes[offset + 2]) << 8 |
                                 static_cast<std::int64_t>(bytes[offset + 3]);
    return FixedClock(seconds);
}

}  // namespace corvane::fuzzing
