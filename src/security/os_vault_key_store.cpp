#include "security/os_vault_key_store.h"

#include <openssl/crypto.h>

#include "core/error.h"
#include "security/base64.h"

namespace corvane {
namespace {

// Overwrites a text that held key material.
void wipe(std::string& text) {
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

}  // namespace

OsVaultKeyStore::OsVaultKeyStore(std::shared_ptr<SecureStore> store) : store_(std::move(store)) {}

QCoro::Task<std::optional<SecretBytes>> OsVaultKeyStore::readKey() {
    std::optional<std::string> entry = co_await store_->read(kEntryKey);
    if (!entry) {
        co_return std::nullopt;
    }
    Bytes decoded;
    try {
        decoded = fromBase64(*entry);
    } catch (...) {
        wipe(*entry);
        throw;
    }
    wipe(*entry);
    SecretBytes key(decoded);
    if (!decoded.empty()) {
        OPENSSL_cleanse(decoded.data(), decoded.size());
    }
    if (key.size() != 32) {
        throw StateError("Invalid OS vault key");
    }
    co_return key;
}

QCoro::Task<> OsVaultKeyStore::writeKey(SecretBytes key) {
    if (key.size() != 32) {
        throw ArgumentError("Vault key must be 256 bits");
    }
    std::string text = toBase64(key.view());
    try {
        co_await store_->write(kEntryKey, text);
    } catch (...) {
        wipe(text);
        throw;
    }
    wipe(text);
}

}  // namespace corvane
