/*
 * Holds the lock flag in memory: onBackground can only set it, requestUnlock can only clear it
 * after the unlocker agrees, and setLocked emits lockedChanged only when the flag really changes.
 */
#include "app/app_lock_controller.h"

#include <QPointer>

namespace corvane {

AppLockController::AppLockController(std::unique_ptr<AppUnlocker> unlocker, QObject* parent)
    : QObject(parent), unlocker_(std::move(unlocker)) {}

AppLockController::~AppLockController() = default;

void AppLockController::onBackground(bool lockOnBackground) {
    if (lockOnBackground) {
        setLocked(true);
    }
}

QCoro::Task<bool> AppLockController::requestUnlock() {
    if (!locked_) {
        co_return true;
    }
    const QPointer<AppLockController> self(this);
    QCoro::Task<bool> asking = unlocker_->unlock();
    const bool unlocked = co_await std::move(asking);
    // If the controller was destroyed during the wait, this answers false without touching its
    // members.
    if (!self || !unlocked) {
        co_return false;
    }
    setLocked(false);
    co_return true;
}

void AppLockController::setLocked(bool locked) {
    if (locked_ == locked) {
        return;
    }
    locked_ = locked;
    emit lockedChanged(locked_);
}

}  // namespace corvane
