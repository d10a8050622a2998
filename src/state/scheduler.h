#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

// A pending call made by a `Scheduler`. Destroying it cancels the call if it has not run yet.
class ScheduledCall {
  public:
    virtual ~ScheduledCall() = default;
};

// Runs actions later on the UI thread. Production code uses Qt's timers; tests drive time by
// hand, so timer rules are checked without sleeping.
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    // Runs `action` once, `delay` from now (at once for a delay of zero or less, but never
    // inside this call). Keep the returned handle: destroying it cancels the call.
    [[nodiscard]] virtual std::unique_ptr<ScheduledCall> callAfter(
        std::chrono::milliseconds delay, std::function<void()> action) = 0;
};

}  // namespace corvane
