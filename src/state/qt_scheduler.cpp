#include "state/qt_scheduler.h"

#include <QTimer>

namespace corvane {
namespace {

// The action of one call; the handle owns it, the timer only sees it weakly.
struct PendingAction {
    std::function<void()> action;  // what to run
};

class QtScheduledCall final : public ScheduledCall {
  public:
    explicit QtScheduledCall(std::shared_ptr<PendingAction> pending)
        : pending_(std::move(pending)) {}

  private:
    std::shared_ptr<PendingAction> pending_;
};

}  // namespace

QtScheduler::QtScheduler() : context_(std::make_unique<QObject>()) {}

QtScheduler::~QtScheduler() = default;

std::unique_ptr<ScheduledCall> QtScheduler::callAfter(std::chrono::milliseconds delay,
                                                      std::function<void()> action) {
    auto pending = std::make_shared<PendingAction>(PendingAction{std::move(action)});
    std::weak_ptr<PendingAction> weak = pending;
    const auto wait = delay.count() < 0 ? std::chrono::milliseconds(0) : delay;
    QTimer::singleShot(wait, Qt::PreciseTimer, context_.get(), [weak] {
        // Holding the action keeps it alive even when running it cancels its own handle.
        if (const std::shared_ptr<PendingAction> alive = weak.lock()) {
            const std::function<void()> action = alive->action;
            action();
        }
    });
    return std::make_unique<QtScheduledCall>(std::move(pending));
}

}  // namespace corvane
