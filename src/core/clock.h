#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace corvane {

// A point in time, UTC, in microseconds since the Unix epoch (wide enough for any date a TOTP
// test vector or a packet can name).
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Where "now" comes from. Production code reads the system clock; tests pass a fixed or
// hand-driven clock so time rules are checked at their exact boundaries.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

// The operating system's wall clock.
class SystemClock final : public Clock {
  public:
    Instant now() const override {
        return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    }
    // A shared instance for code that has no clock injected.
    static const SystemClock& instance();
};

// Milliseconds since the Unix epoch, rounded toward negative infinity.
std::int64_t epochMilliseconds(Instant instant);
// Whole seconds since the Unix epoch: the milliseconds divided by 1000, remainder dropped.
std::int64_t epochSeconds(Instant instant);
// The largest number of seconds from the Unix epoch, either way, that an Instant can hold.
inline constexpr std::int64_t kLargestEpochSeconds =
    std::numeric_limits<Instant::rep>::max() / Instant::period::den;
// The instant `seconds` whole seconds after the Unix epoch; `seconds` must lie within
// ±kLargestEpochSeconds.
Instant instantFromEpochSeconds(std::int64_t seconds);

}  // namespace corvane
