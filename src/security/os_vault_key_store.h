#pragma once

#include <memory>

#include "security/secure_store.h"
#include "security/vault_key_store.h"

namespace corvane {

// The vault key kept in the OS secure store as standard Base64 under
// "corvane_vault_master_key_v1".
class OsVaultKeyStore : public VaultKeyStore {
  public:
    // The secure-store key of the entry.
    static constexpr const char* kEntryKey = "corvane_vault_master_key_v1";

    explicit OsVaultKeyStore(std::shared_ptr<SecureStore> store);

    // None when the entry is absent; a FormatError when it is not Base64; the StateError
    // "Invalid OS vault key" when it does not hold exactly 32 bytes.
    QCoro::Task<std::optional<SecretBytes>> readKey() override;
    // The ArgumentError "Vault key must be 256 bits" unless the key is 32 bytes.
    QCoro::Task<> writeKey(SecretBytes key) override;

  private:
    std::shared_ptr<SecureStore> store_;
};

}  // namespace corvane
