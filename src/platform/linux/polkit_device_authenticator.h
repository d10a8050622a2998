#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

#include "platform/device_authenticator.h"

namespace corvane {

// Device authentication through polkit on the system bus: the program asks polkit whether the
// user may perform its unlock action, and the desktop's polkit agent prompts for a password or
// fingerprint. Without polkit, without a system bus, or when the action's policy file is not
// installed, the device reports no support.
class PolkitDeviceAuthenticator final : public DeviceAuthenticator {
  public:
    // The action our policy file installs (linux/norrin.corvane.unlock.policy).
    static constexpr const char* kUnlockAction = "norrin.corvane.unlock";
    // How long an interactive prompt may stay open before it counts as a refusal.
    static constexpr int kPromptTimeoutMs = 5 * 60 * 1000;

    // Talks to polkit about our unlock action over the system bus, connected on the first check
    // rather than at start-up.
    PolkitDeviceAuthenticator();
    // Talks to polkit over `bus` about `actionId`.
    explicit PolkitDeviceAuthenticator(QDBusConnection bus,
                                       QString actionId = QString::fromLatin1(kUnlockAction));

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(QString reason) override;

  private:
    // One CheckAuthorization call: no value when polkit or the action is unavailable, else
    // whether the user is authorised.
    QCoro::Task<std::optional<bool>> checkAuthorization(bool allowInteraction, int timeoutMs);
    // The bus to polkit, the system bus connected now unless one was given.
    const QDBusConnection& bus();

    std::optional<QDBusConnection> bus_;
    QString actionId_;
};

}  // namespace corvane
