/*
 * Simulated time for tests. Each callAfter queues a weak reference ordered by due instant, while
 * the returned handle owns the entry, so dropping the handle cancels the call. advance pops due
 * entries one by one and moves the clock to each due time before running it.
 */
#include "state/manual_scheduler.h"

namespace corvane {

struct ManualScheduler::Entry {
    std::function<void()> action;  // what to run
};

namespace {

class ManualScheduledCall final : public ScheduledCall {
  public:
    explicit ManualScheduledCall(std::shared_ptr<void> entry) : entry_(std::move(entry)) {}

  private:
    std::shared_ptr<void> entry_;
};

}  // namespace

ManualScheduler::ManualScheduler(Instant start) : now_(start) {}

std::unique_ptr<ScheduledCall> ManualScheduler::callAfter(std::chrono::milliseconds delay,
                                                          std::function<void()> action) {
    auto entry = std::make_shared<Entry>(Entry{std::move(action)});
    // Negative delays count as zero, so the call is due now and runs at the next runDue.
    const Instant due = now_ + std::chrono::duration_cast<std::chrono::microseconds>(
                                   delay.count() < 0 ? std::chrono::milliseconds(0) : delay);
    // The sequence number breaks ties, so calls due at the same instant run in scheduling order.
    queue_.emplace(std::make_pair(due, sequence_++), entry);
    return std::make_unique<ManualScheduledCall>(std::move(entry));
}

void ManualScheduler::advance(std::chrono::microseconds step) {
    const Instant target = now_ + step;
    for (;;) {
        dropCancelled();
        if (queue_.empty() || queue_.begin()->first.first > target) {
            break;
        }
        auto first = queue_.begin();
        const Instant due = first->first.first;
        std::shared_ptr<Entry> entry = first->second.lock();
        // Erased before running so the action may schedule new calls; any of those due by `target`
        // run in this same advance.
        queue_.erase(first);
        // The clock never moves back. For example, at now 0 with a call due at 1 s, advance(1500
        // ms) runs it at 1 s and ends at 1.5 s.
        if (due > now_) {
            now_ = due;
        }
        if (entry) {
            const std::function<void()> action = entry->action;
            action();
        }
    }
    if (target > now_) {
        now_ = target;
    }
}

std::size_t ManualScheduler::pendingCount() const {
    std::size_t count = 0;
    for (const auto& [key, entry] : queue_) {
        if (!entry.expired()) {
            ++count;
        }
    }
    return count;
}

Instant ManualScheduler::nextDue() const {
    for (const auto& [key, entry] : queue_) {
        if (!entry.expired()) {
            return key.first;
        }
    }
    return now_;
}

void ManualScheduler::dropCancelled() {
    for (auto it = queue_.begin(); it != queue_.end();) {
        it = it->second.expired() ? queue_.erase(it) : std::next(it);
    }
}

}  // namespace corvane
