#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "core/clock.h"
#include "state/scheduler.h"

namespace corvane {

// A clock and scheduler driven by hand, for tests: time stands still until `advance` moves it,
// and the calls that fall due on the way run in order, each with the clock set to its due time.
class ManualScheduler final : public Clock, public Scheduler {
  public:
    // Time starts at `start`.
    explicit ManualScheduler(Instant start);

    // The hand-set current instant.
    Instant now() const override { return now_; }
    // See Scheduler::callAfter; the call runs during a later `advance` or `runDue`.
    std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                             std::function<void()> action) override;
    // Moves time forward by `step`, running every call that falls due on the way (also calls
    // scheduled by those calls) at its due instant.
    void advance(std::chrono::microseconds step);
    // Runs the calls already due without moving time.
    void runDue() { advance(std::chrono::microseconds(0)); }
    // Number of calls scheduled and not yet run or cancelled.
    std::size_t pendingCount() const;
    // The due instant of the earliest pending call; the current instant when none is pending.
    Instant nextDue() const;

  private:
    struct Entry;
    void dropCancelled();

    Instant now_;
    std::uint64_t sequence_ = 0;
    std::multimap<std::pair<Instant, std::uint64_t>, std::weak_ptr<Entry>> queue_;
};

}  // namespace corvane
