#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>

#include "core/auth_account.h"
#include "core/bytes.h"
#include "core/vault_contents.h"
#include "security/atomic_file.h"
#include "security/secret_bytes.h"
#include "security/vault_key_store.h"

namespace corvane {

class SecureStore;

// The whole vault in one file, "CVV1" magic, 12-byte nonce, AES-256-GCM ciphertext and tag, under
// a random 256-bit key held by a VaultKeyStore. The file is opened and written in a worker
// thread; the key store is used from the calling thread. The instance must outlive its tasks.
class EncryptedVault {
  public:
    // Name of the folder inside the per-user application-support folder.
    static constexpr const char* kFolderName = "norrin.corvane";
    // Name of the vault file inside that folder.
    static constexpr const char* kFileName = "vault.cvv";

    // A vault on `file` with its key in `keyStore`; `sync` decides whether saves wait for the disk.
    EncryptedVault(std::filesystem::path file, std::shared_ptr<VaultKeyStore> keyStore,
                   FileSync sync = FileSync::durable);

    // The vault of this user: "norrin.corvane/vault.cvv" in the per-user data folder (the folder
    // is created), with its key in the OS secure store. Reads nothing yet.
    static QCoro::Task<EncryptedVault> platform();
    // The same vault with its key read and written through `store`, so the key shares that
    // store's answers with every other entry the program keeps there.
    static QCoro::Task<EncryptedVault> platform(std::shared_ptr<SecureStore> store);
    // The vault file's location inside `applicationSupport`: "<it>/norrin.corvane/vault.cvv".
    static std::filesystem::path locationIn(const std::filesystem::path& applicationSupport);

    const std::filesystem::path& file() const { return file_; }
    const std::shared_ptr<VaultKeyStore>& keyStore() const { return keyStore_; }

    // The stored contents; an empty vault when there is no file (the key store is then not asked).
    QCoro::Task<VaultContents> loadContents() const;
    // Seals `contents` under the key (made and stored first if there is none) and replaces the
    // file crash-safely. Completes when the file is in place. Saves that overlap before a key
    // is stored all store and use the same new key, so the file always opens with the stored one.
    QCoro::Task<> saveContents(VaultContents contents) const;
    // The accounts of loadContents().
    QCoro::Task<std::vector<AuthAccount>> load() const;
    // Loads the current contents, keeps their logins and saves them with `accounts`; a vault
    // that cannot be opened is never overwritten this way.
    QCoro::Task<> save(std::vector<AuthAccount> accounts) const;

    // The sealed file bytes of `contents` under `key`, with a fresh nonce.
    static Bytes seal(const VaultContents& contents, const SecretBytes& key);
    // Opens sealed file bytes: FormatError "Invalid encrypted vault" for a short file or a wrong
    // magic, AuthenticationError for a wrong key or any change, then the JSON decoding errors.
    static VaultContents open(ByteView sealed, const SecretBytes& key);

  private:
    std::filesystem::path file_;
    std::shared_ptr<VaultKeyStore> keyStore_;
    FileSync sync_;
    // A key this vault (and its copies) made when the store had none, held only while it is
    // being stored, so overlapping first saves share it instead of each making their own.
    struct MadeKey {
        std::optional<SecretBytes> pending;  // made, not yet known to be stored
        int storing = 0;                     // saves writing `pending` to the store now
        bool stored = false;                 // a made key reached the store at least once
    };
    std::shared_ptr<MadeKey> madeKey_;
};

}  // namespace corvane
