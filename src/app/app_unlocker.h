#pragma once

#include <QCoroTask>
#include <QString>

namespace corvane {

class DeviceAuthenticator;

// Whatever can lift the app lock: answers true when the user proved who they are.
class AppUnlocker {
  public:
    virtual ~AppUnlocker() = default;
    // Asks for the unlock; completes with true when unlocked, false otherwise.
    virtual QCoro::Task<bool> unlock() = 0;
};

// Unlocks through the operating system's device authentication (any method the system offers).
// A device without device authentication never unlocks.
class LocalAuthUnlocker final : public AppUnlocker {
  public:
    // The reason shown by the system's authentication prompt.
    static constexpr const char* kReason = "Unlock your Corvane codes";

    // Uses `authenticator`, which must outlive the unlocker.
    explicit LocalAuthUnlocker(DeviceAuthenticator& authenticator);
    QCoro::Task<bool> unlock() override;

  private:
    DeviceAuthenticator& authenticator_;  // the system's authentication service
};

}  // namespace corvane
