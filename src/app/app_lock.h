#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

#include "app/app_lifecycle.h"
#include "app/app_lock_controller.h"

namespace corvane {

class AppWindow;
class LockOverlay;
class ProviderContainer;

// The app lock inside the frame: decides what the lifecycle notices mean, shows the lock overlay
// above every route while locked (the pages below are disabled, so they take no input), runs
// the unlock from its button, and runs the autofill sync at start and after each unlock.
class AppLock : public QObject {
    Q_OBJECT
  public:
    // A lock over `window`'s routes (`routes` is disabled while locked); `controller` is owned.
    AppLock(ProviderContainer& container, AppWindow* window, QWidget* routes,
            std::unique_ptr<AppLockController> controller, QObject* parent = nullptr);
    ~AppLock() override;

    // The lock state holder.
    AppLockController& controller() { return *controller_; }
    // The overlay widget (visible only while locked and shown), made on first use.
    LockOverlay* overlay();
    // True while the overlay is on screen.
    bool overlayShown() const;
    // Resumed shows the overlay again if locked; any other state counts as going to the background,
    // which locks when the setting asks.
    void handleNotice(AppLifecycleState state);
    // Waits until the logins have loaded (which opens the vault), then hands them to the
    // platform's autofill unless locked, then runs `then`. Every error is swallowed. The wait
    // belongs to this lock: when it goes first, neither the sync nor `then` runs.
    void runAutofillSync(std::function<void()> then = {});
    // Called after a successful unlock, once the overlay is gone (a pending sign-in opens here).
    void setAfterUnlock(std::function<void()> action) { afterUnlock_ = std::move(action); }

  signals:
    // An unlock through the overlay finished: true when the app is unlocked.
    void unlockFinished(bool unlocked);

  private:
    QCoro::Task<> unlockPressed();
    // The end of an unlock from the overlay: the overlay goes, then the after-unlock action.
    void finishUnlock(bool unlocked);
    // Hands the loaded logins to the platform's autofill unless locked.
    void syncLoadedLogins();
    // Asks the device whether it can authenticate and tells the overlay.
    QCoro::Task<> checkDeviceSupport();
    void showOverlay(bool shown);

    ProviderContainer& container_;
    QPointer<AppWindow> window_;
    QPointer<QWidget> routes_;
    std::unique_ptr<AppLockController> controller_;
    LockOverlay* overlay_ = nullptr;  // made when the app first locks
    std::function<void()> afterUnlock_;
    bool unlocking_ = false;  // an unlock is waiting for the authentication service
};

}  // namespace corvane
