#pragma once

#include <QObject>
#include <memory>

#include "state/scheduler.h"

namespace corvane {

// The production scheduler: precise single-shot Qt timers on the thread that created it.
class QtScheduler final : public Scheduler {
  public:
    QtScheduler();
    ~QtScheduler() override;

    // See Scheduler::callAfter.
    std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                             std::function<void()> action) override;

  private:
    std::unique_ptr<QObject> context_;  // owns the timers; pending ones die with the scheduler
};

}  // namespace corvane
