/*
 * Forwards a screen's requests to the navigator, the snack messenger and the lifecycle source,
 * each held through a QPointer. Every call first checks that its target still exists and drops the
 * request when it is gone.
 */
#include "app/navigator_screen_host.h"

#include <QWidget>

#include "app/navigator.h"
#include "app/snack_messenger.h"

namespace corvane {

NavigatorScreenHost::NavigatorScreenHost(Navigator* navigator, SnackMessenger* messenger,
                                         AppLifecycleSource* lifecycle)
    : navigator_(navigator), messenger_(messenger), lifecycle_(lifecycle) {}

void NavigatorScreenHost::push(QWidget* page) {
    if (navigator_) {
        navigator_->push(page);
    } else {
        // The page is handed over in either case, so with no navigator it is deleted here instead
        // of being left without an owner.
        delete page;
    }
}

void NavigatorScreenHost::pop(QWidget* page) {
    // Pops only when `page` is the one on top, so a late or repeated request from a page already
    // covered or removed cannot pop a different page.
    if (navigator_ && page != nullptr && navigator_->currentPage() == page &&
        navigator_->canPop()) {
        navigator_->pop();
    }
}

void NavigatorScreenHost::showMessage(const QString& text) {
    if (messenger_) {
        messenger_->showSnack(text);
    }
}

AppLifecycleSource* NavigatorScreenHost::lifecycle() const {
    return lifecycle_.data();
}

}  // namespace corvane
