#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "security/secret_bytes.h"

namespace corvane {

// An early read of some entries of the keychain secure store, straight from the Secret Service on
// a worker thread of its own. The program starts it before the application object exists (the
// keychain's own jobs need one), so the vault key and the settings are at hand when the account
// cards first ask for them, instead of after the session bus round trips that would begin while
// the window is built.
//
// It reads the entries as the keychain files them (QtKeychain's Secret Service attributes "user"
// and "server", binary values in Base64 under the type "base64"), all in one search, never
// unlocks anything (a locked keyring is left to the keychain, which asks the user) and hands each
// entry out once. Whatever it cannot read — no Secret Service library or service, several items
// for one entry, a locked item, another type, an error — it leaves to the keychain.
//
// That an entry is absent it takes from the Secret Service only when the service holds the first
// entry asked for (the anchor, the vault key): then the service is where the keychain files this
// program's entries. The keychain may file them elsewhere (KWallet on KDE), where the service
// knows nothing of them.
//
// It also loads the Secret Service client library off the UI thread, which the keychain then
// finds mapped. Linux only: elsewhere it reads nothing.
class SecretServicePrefetch {
  public:
    // What the early read learnt of one entry.
    struct Entry {
        // True when the read settled the entry: `value` is what the keychain holds under it,
        // none when it holds nothing. False when the entry is left to the keychain.
        bool known = false;
        std::optional<SecretBytes> value;
    };

    // Starts reading `keys` of `service`; the first is the anchor. The worker is left to finish
    // on its own when this goes first (a service that stopped answering must not hold up the
    // program's exit).
    SecretServicePrefetch(QString service, std::vector<std::string> keys);
    ~SecretServicePrefetch();

    SecretServicePrefetch(const SecretServicePrefetch&) = delete;
    SecretServicePrefetch& operator=(const SecretServicePrefetch&) = delete;

    // True when this reads `key` of `service`.
    bool reads(const QString& service, const std::string& key) const;
    // What the read learnt of `key`, once it has ended (the caller's event loop turns meanwhile);
    // nothing known when it is not one of the keys, or was handed out or dropped before.
    QCoro::Task<Entry> take(std::string key);
    // Waits until the read has ended (the caller's event loop turns meanwhile); the entries stay
    // to be taken.
    QCoro::Task<> ended();
    // Forgets what was read of `key`: a write or removal of the entry has made it stale.
    void drop(const std::string& key);

  private:
    struct State;  // shared with the worker
    QString service_;
    std::vector<std::string> keys_;
    std::shared_ptr<State> state_;
};

}  // namespace corvane
