#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "security/secret_bytes.h"

namespace corvane {

// An early read of one entry of the keychain secure store, straight from the Secret Service on a
// worker thread of its own. The program starts it before the application object exists (the
// keychain's own jobs need one), so the vault key is at hand when the account cards first ask for
// it instead of after the session bus round trips that would begin while the window is built.
//
// It reads the entry as the keychain files binary data (QtKeychain's Secret Service attributes
// "user" and "server", the value in Base64 under the type "base64"), never unlocks anything (a
// locked keyring is left to the keychain, which asks the user) and hands its value out once.
// Whatever it cannot read — no Secret Service library or service, no entry or several, a locked
// item, another type, an error — it leaves to the keychain. It also loads the Secret Service
// client library off the UI thread, which the keychain then finds mapped. Linux only: elsewhere
// it reads nothing.
class SecretServicePrefetch {
  public:
    // Starts reading `key` of `service`. The worker is left to finish on its own when this goes
    // first (a service that stopped answering must not hold up the program's exit).
    SecretServicePrefetch(QString service, std::string key);
    ~SecretServicePrefetch();

    SecretServicePrefetch(const SecretServicePrefetch&) = delete;
    SecretServicePrefetch& operator=(const SecretServicePrefetch&) = delete;

    // True when this reads `key` of `service`.
    bool reads(const QString& service, const std::string& key) const;
    // The value read, once the read has ended (the caller's event loop turns meanwhile); none when
    // it read nothing, or when the value was handed out or dropped before.
    QCoro::Task<std::optional<SecretBytes>> take();
    // Waits until the read has ended (the caller's event loop turns meanwhile); the value stays
    // to be taken.
    QCoro::Task<> ended();
    // Forgets the value: a write or removal of the entry has made it stale.
    void drop();

  private:
    struct State;  // shared with the worker
    QString service_;
    std::string key_;
    std::shared_ptr<State> state_;
};

}  // namespace corvane
