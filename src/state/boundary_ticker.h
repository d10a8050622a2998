#pragma once

#include <chrono>
#include <memory>

#include "core/clock.h"
#include "state/notifier.h"
#include "state/scheduler.h"

namespace corvane {

// The once-a-second ticker the code cards watch: it takes the current time when created and
// then again at every start of a whole second, announcing each with `changed` and `tick`.
class BoundaryTicker : public Notifier {
    Q_OBJECT
  public:
    // Reads `clock` at once and schedules the next boundary on `scheduler`; both must outlive
    // the ticker.
    BoundaryTicker(const Clock& clock, Scheduler& scheduler);
    ~BoundaryTicker() override;

    // The time of the latest emission.
    Instant value() const { return value_; }
    // How long to wait after an emission at `emitted`: 1000 ms minus its millisecond part.
    static std::chrono::milliseconds delayAfter(Instant emitted);

  signals:
    // The time of each emission after the first, right after `value` took it.
    void tick(corvane::Instant now);

  private:
    void scheduleNext();

    const Clock& clock_;
    Scheduler& scheduler_;
    Instant value_;
    std::unique_ptr<ScheduledCall> next_;  // the pending emission
};

}  // namespace corvane
