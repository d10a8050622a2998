/*
 * Unlocks in two awaited steps: it first asks the authenticator whether the device is supported,
 * then prompts with kReason and returns the prompt's answer.
 */
#include "app/app_unlocker.h"

#include "platform/device_authenticator.h"

namespace corvane {

LocalAuthUnlocker::LocalAuthUnlocker(DeviceAuthenticator& authenticator)
    : authenticator_(authenticator) {}

QCoro::Task<bool> LocalAuthUnlocker::unlock() {
    QCoro::Task<bool> asking = authenticator_.isDeviceSupported();
    const bool supported = co_await std::move(asking);
    // An unsupported device gets no prompt and never unlocks.
    if (!supported) {
        co_return false;
    }
    QCoro::Task<bool> authenticating = authenticator_.authenticate(QString::fromUtf8(kReason));
    const bool answer = co_await std::move(authenticating);
    co_return answer;
}

}  // namespace corvane
