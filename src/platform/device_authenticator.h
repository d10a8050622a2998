#pragma once

#include <QCoroTask>
#include <QString>

namespace corvane {

// The operating system's device authentication (the desktop's own prompt for a password or
// fingerprint). The app lock and the approval screens rely only on the support query and the
// yes-or-no answer.
class DeviceAuthenticator {
  public:
    virtual ~DeviceAuthenticator() = default;
    // True when this device can authenticate the user at all.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Asks the user to authenticate, explaining why with `reason`; true when they did.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

}  // namespace corvane
