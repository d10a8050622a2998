#pragma once

#include <optional>

#include <QCoroTask>

#include "security/secret_bytes.h"

namespace corvane {

// Holder of the vault's 256-bit key.
class VaultKeyStore {
  public:
    virtual ~VaultKeyStore() = default;

    // The 32-byte key, or none when no key has been stored yet.
    virtual QCoro::Task<std::optional<SecretBytes>> readKey() = 0;
    // Stores the key (32 bytes), replacing any earlier one.
    virtual QCoro::Task<> writeKey(SecretBytes key) = 0;
};

}  // namespace corvane
