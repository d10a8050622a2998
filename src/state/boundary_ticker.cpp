/*
 * Keeps a timestamp that refreshes at each whole-second boundary. Each wait is computed from a
 * fresh clock reading, so a late call does not shift the ones after it.
 */
#include "state/boundary_ticker.h"

namespace corvane {

BoundaryTicker::BoundaryTicker(const Clock& clock, Scheduler& scheduler)
    : clock_(clock), scheduler_(scheduler), value_(clock.now()) {
    scheduleNext();
}

// Cancels the pending call, whose callback holds `this`.
BoundaryTicker::~BoundaryTicker() {
    next_.reset();
}

std::chrono::milliseconds BoundaryTicker::delayAfter(Instant emitted) {
    std::int64_t millisecondPart = epochMilliseconds(emitted) % 1000;
    // Before the epoch the remainder is negative, and -250 becomes 750. At 12.250 s the wait is
    // 750 ms; exactly on a boundary it is a full 1000 ms.
    if (millisecondPart < 0) {
        millisecondPart += 1000;
    }
    return std::chrono::milliseconds(1000 - millisecondPart);
}

void BoundaryTicker::scheduleNext() {
    next_ = scheduler_.callAfter(delayAfter(value_), [this] {
        value_ = clock_.now();
        scheduleNext();
        emit changed();
        emit tick(value_);
    });
}

}  // namespace corvane
