#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "state/notifier.h"
#include "state/scheduler.h"

namespace corvane {

// The id of the one account whose code is revealed while codes are hidden, or none. A reveal
// lasts five seconds unless another reveal or a hide comes first.
class CodeRevealNotifier : public Notifier {
    Q_OBJECT
  public:
    // How long a reveal lasts.
    static constexpr std::chrono::milliseconds kRevealDuration{5000};

    // Starts with nothing revealed; timers run on `scheduler`, which must outlive the notifier.
    explicit CodeRevealNotifier(Scheduler& scheduler);
    // Cancels a running timer.
    ~CodeRevealNotifier() override;

    // The revealed account's id, or none.
    const std::optional<std::string>& value() const { return value_; }
    // Hides when `id` is the revealed one, otherwise reveals it.
    void toggle(const std::string& id);
    // Reveals `id` for five seconds, replacing any earlier reveal and its timer.
    void reveal(const std::string& id);
    // Hides the revealed code and cancels the timer.
    void hide();

  private:
    void setValue(std::optional<std::string> value);

    Scheduler& scheduler_;
    std::optional<std::string> value_;
    std::unique_ptr<ScheduledCall> timer_;  // the running reveal timer, if any
};

}  // namespace corvane
