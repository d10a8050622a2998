#pragma once

#include <QString>
#include <memory>

#include "security/secret_service_prefetch.h"
#include "security/secure_store.h"

namespace corvane {

// The secure store on the operating system's keychain through QtKeychain: the Secret Service on
// Linux, the Credential Manager on Windows. The insecure plain-file fallback is never enabled, so
// without a keychain service every operation fails with a StateError.
//
// Every job of the process runs on one thread of its own with its own event loop, which also
// dispatches the Secret Service client's callbacks: a read started while the UI thread is still
// building and painting the first window makes its way through the service's round trips at
// once, instead of one step per turn of the UI thread's event loop. The thread starts with the
// first operation and stops when the application object goes, so a process holds one application
// object while it uses this store.
class KeychainSecureStore : public SecureStore {
  public:
    // The service name entries are filed under.
    static constexpr const char* kDefaultService = "norrin.corvane";

    // A store filing its entries under `service`. A read of one of `prefetch`'s entries first
    // takes what the prefetch learnt of it, if anything (once); writing or removing the entry
    // drops that.
    explicit KeychainSecureStore(QString service = QString::fromLatin1(kDefaultService),
                                 std::shared_ptr<SecretServicePrefetch> prefetch = nullptr);

    // The value under `key`, or none when the keychain has no such entry.
    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    // Stores the value, replacing any earlier one.
    QCoro::Task<> write(std::string key, std::string value) override;
    // The value as a secret, copied straight from the job's own buffer.
    QCoro::Task<std::optional<SecretBytes>> readSecret(std::string key) override;
    // Stores a secret; the job reads it from the secret's own buffer, no copy is made here.
    QCoro::Task<> writeSecret(std::string key, SecretBytes value) override;
    // Deletes the entry; an absent entry is not an error.
    QCoro::Task<> remove(std::string key) override;

  private:
    // The prefetch when it reads `key` of this store's service; null otherwise.
    SecretServicePrefetch* prefetchOf(const std::string& key) const;
    // What the prefetch learnt of `key` (once); nothing known without a prefetch of it.
    QCoro::Task<SecretServicePrefetch::Entry> takePrefetched(std::string key);
    // Forgets what the prefetch read of `key`, which a change has made stale.
    void dropPrefetched(const std::string& key);

    QString service_;
    std::shared_ptr<SecretServicePrefetch> prefetch_;
};

}  // namespace corvane
