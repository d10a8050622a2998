#pragma once

#include <QCoroTask>
#include <QObject>
#include <memory>

#include "app/app_unlocker.h"

namespace corvane {

// The lock state of the running program: starts unlocked, locks on a background notice while
// the user asked for it, and unlocks only through its unlocker. Kept in memory only.
class AppLockController : public QObject {
    Q_OBJECT
  public:
    // A controller that unlocks through `unlocker`.
    explicit AppLockController(std::unique_ptr<AppUnlocker> unlocker, QObject* parent = nullptr);
    ~AppLockController() override;

    bool locked() const { return locked_; }
    // Locks when `lockOnBackground` is true; otherwise changes nothing. Never unlocks.
    void onBackground(bool lockOnBackground);
    // True at once when not locked; otherwise asks the unlocker and unlocks on its yes.
    QCoro::Task<bool> requestUnlock();

  signals:
    void lockedChanged(bool locked);

  private:
    void setLocked(bool locked);

    std::unique_ptr<AppUnlocker> unlocker_;  // what lifts the lock
    bool locked_ = false;                    // the lock state
};

}  // namespace corvane
