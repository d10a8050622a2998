/*
 * Provides the shared system clock and conversions between Instants and epoch counts.
 */
#include "core/clock.h"

namespace corvane {

const SystemClock& SystemClock::instance() {
    static const SystemClock clock;
    return clock;
}

std::int64_t epochMilliseconds(Instant instant) {
    return std::chrono::floor<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

std::int64_t epochSeconds(Instant instant) {
    // The division truncates toward zero after the floor, so −1500 ms gives −1 s, not −2.
    return epochMilliseconds(instant) / 1000;
}

Instant instantFromEpochSeconds(std::int64_t seconds) {
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::seconds(seconds)));
}

}  // namespace corvane
