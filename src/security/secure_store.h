#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "core/error.h"
#include "security/secret_bytes.h"

namespace corvane {

// The store refused access: its keyring is locked and stayed locked, most often because the user
// dismissed the unlock prompt. Asking again right away would only show the prompt again.
class SecureStoreDeniedError : public StateError {
  public:
    using StateError::StateError;
};

// The operating system's secure key-value store of the signed-in user, where every key, token
// and setting lives. Keys and values are texts. All operations are asynchronous; a failure of the
// store reaches the caller as an error (StateError), never as a missing value.
class SecureStore {
  public:
    virtual ~SecureStore() = default;

    // The value stored under `key`, or none when the key is absent.
    virtual QCoro::Task<std::optional<std::string>> read(std::string key) = 0;
    // Stores `value` under `key`, replacing any earlier value.
    virtual QCoro::Task<> write(std::string key, std::string value) = 0;
    // Removes `key`; succeeds when the key is absent.
    virtual QCoro::Task<> remove(std::string key) = 0;
    // The value under `key` held as a secret from the moment it leaves the store (keys, seeds),
    // or none. This default reads the text through read() and wipes it.
    virtual QCoro::Task<std::optional<SecretBytes>> readSecret(std::string key);
    // Stores a secret value, replacing any earlier one. This default hands a text to write() and
    // wipes what it still holds; stores on the OS keep no copy of their own.
    virtual QCoro::Task<> writeSecret(std::string key, SecretBytes value);
    // The present entries among `keys` in one call (the store cannot list its own keys on every
    // platform, so callers name the ones they want). Absent keys are missing from the result.
    virtual QCoro::Task<std::map<std::string, std::string>> readEntries(
        std::vector<std::string> keys);
};

}  // namespace corvane
