#include "app/app_lock.h"

#include <QPushButton>

#include "app/app_window.h"
#include "app/lock_overlay.h"
#include "platform/device_authenticator.h"
#include "state/autofill_sync.h"
#include "state/logins_notifier.h"
#include "state/provider_container.h"
#include "state/settings_notifier.h"

namespace corvane {

AppLock::AppLock(ProviderContainer& container, AppWindow* window, QWidget* routes,
                 std::unique_ptr<AppLockController> controller, QObject* parent)
    : QObject(parent),
      container_(container),
      window_(window),
      routes_(routes),
      controller_(std::move(controller)) {
    connect(controller_.get(), &AppLockController::lockedChanged, this, [this](bool locked) {
        // The pages below never take input while locked; the overlay hides them at once, so
        // no code stays readable on screen while the window is in the background. An unlock
        // from the overlay removes it itself, once the autofill sync is done.
        if (locked || !unlocking_) {
            showOverlay(locked);
        }
    });
}

AppLock::~AppLock() = default;

LockOverlay* AppLock::overlay() {
    if (overlay_ == nullptr) {
        overlay_ = new LockOverlay;
        overlay_->hide();
        if (window_) {
            window_->addOverlay(overlay_);
        }
        connect(overlay_, &LockOverlay::unlockRequested, this, [this] { unlockPressed(); });
    }
    return overlay_;
}

bool AppLock::overlayShown() const {
    return overlay_ != nullptr && overlay_->isVisible();
}

void AppLock::handleNotice(AppLifecycleState state) {
    // The program's own device-authentication prompt takes the focus from the window; that is
    // not the user leaving it.
    if (state != AppLifecycleState::resumed && container_.deviceAuthenticationPrompting()) {
        return;
    }
    if (state == AppLifecycleState::resumed) {
        if (controller_->locked()) {
            showOverlay(true);
        }
        return;
    }
    const bool lockOnBackground = container_.settingsProvider().value().lockOnBackground;
    controller_->onBackground(lockOnBackground);
    if (lockOnBackground) {
        const LoginsNotifier* logins = container_.loginsIfCreated();
        if (logins != nullptr && logins->value().hasValue()) {
            syncLogins(logins->value().value());
        }
    }
}

void AppLock::showOverlay(bool shown) {
    if (routes_) {
        routes_->setEnabled(!shown);
    }
    if (!shown && overlay_ == nullptr) {
        return;
    }
    overlay()->setVisible(shown);
    if (shown) {
        checkDeviceSupport();
        overlay_->raise();
        overlay_->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<> AppLock::checkDeviceSupport() {
    const QPointer<AppLock> self(this);
    bool supported = true;
    try {
        QCoro::Task<bool> asking = container_.deviceAuthenticator().isDeviceSupported();
        supported = co_await std::move(asking);
    } catch (...) {
        supported = false;  // a service that cannot answer cannot unlock either
    }
    if (self) {
        overlay()->setDeviceAuthenticationMissing(!supported);
    }
}

void AppLock::runAutofillSync(std::function<void()> then) {
    LoginsNotifier* logins = &container_.loginsProvider();
    whenReady(
        logins, this, [logins] { return !logins->value().isLoading(); },
        [this, then = std::move(then)] {
            syncLoadedLogins();
            if (then) {
                then();
            }
        });
}

void AppLock::syncLoadedLogins() {
    try {
        const LoginsNotifier& logins = container_.loginsProvider();
        if (!controller_->locked() && logins.value().hasData()) {
            syncLogins(logins.value().value());
        }
    } catch (...) {
        // The autofill sync never surfaces an error.
    }
}

QCoro::Task<> AppLock::unlockPressed() {
    if (unlocking_) {
        co_return;
    }
    unlocking_ = true;
    overlay()->unlockButton()->setEnabled(false);
    const QPointer<AppLock> self(this);
    bool unlocked = false;
    try {
        QCoro::Task<bool> asking = controller_->requestUnlock();
        unlocked = co_await std::move(asking);
    } catch (...) {
        unlocked = false;  // a failing service leaves the app locked, without a message
    }
    if (!self) {
        co_return;
    }
    if (unlocked) {
        // The autofill sync runs to completion first, then the overlay goes, then a pending
        // sign-in opens.
        runAutofillSync([this] { finishUnlock(true); });
    } else {
        finishUnlock(false);
    }
}

void AppLock::finishUnlock(bool unlocked) {
    unlocking_ = false;
    overlay()->unlockButton()->setEnabled(true);
    showOverlay(controller_->locked());
    if (unlocked && afterUnlock_) {
        afterUnlock_();
    }
    emit unlockFinished(unlocked);
}

}  // namespace corvane
