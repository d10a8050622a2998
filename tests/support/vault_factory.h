#pragma once

// The vault the state container opens in tests: the real encrypted vault in a test folder, its key
// in a test secure store, written without syncing to disk.
#include <QCoroTask>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/error.h"
#include "security/encrypted_vault.h"
#include "security/os_vault_key_store.h"
#include "security/secure_store.h"
#include "state/vault_provider.h"

namespace corvane::test {

// Opens the vault at `file` with its key in `keys`. With `broken`, opening fails the way it does
// when the vault's key has gone from the secure store.
inline VaultProvider::Factory vaultFactory(std::filesystem::path file,
                                           std::shared_ptr<SecureStore> keys, bool broken = false) {
    return [file = std::move(file), keys = std::move(keys),
            broken]() -> QCoro::Task<std::shared_ptr<EncryptedVault>> {
        if (broken) {
            throw StateError("Encrypted vault exists but its OS-protected key is unavailable");
        }
        co_return std::make_shared<EncryptedVault>(file, std::make_shared<OsVaultKeyStore>(keys),
                                                   FileSync::none);
    };
}

}  // namespace corvane::test
