#include "state/notifier.h"

#include <utility>

namespace corvane {

void whenReady(Notifier* notifier, QObject* owner, std::function<bool()> ready,
               std::function<void()> then) {
    if (ready()) {
        then();
        return;
    }
    // A plain connection rather than a suspended coroutine: the waiter is a child of the owner,
    // so the wait and what it holds go away with the owner or with the notifier.
    auto* waiter = new QObject(owner);
    QObject::connect(
        notifier, &Notifier::changed, waiter,
        [notifier, waiter, ready = std::move(ready), then = std::move(then)]() mutable {
            if (!ready()) {
                return;
            }
            QObject::disconnect(notifier, nullptr, waiter, nullptr);
            waiter->deleteLater();
            auto runNow = std::move(then);
            runNow();
        });
}

}  // namespace corvane
