/*
 * Keeps the 32-byte vault key in a SecureStore as Base64 text under kEntryKey. readKey reads the
 * secret entry, decodes it and checks its length, and writeKey does the reverse. Each plain
 * intermediate buffer is wiped once its bytes are held in a SecretBytes.
 */
#include "security/os_vault_key_store.h"

#include "core/error.h"
#include "security/base64.h"

namespace corvane {

OsVaultKeyStore::OsVaultKeyStore(std::shared_ptr<SecureStore> store) : store_(std::move(store)) {}

QCoro::Task<std::optional<SecretBytes>> OsVaultKeyStore::readKey() {
    QCoro::Task<std::optional<SecretBytes>> reading = store_->readSecret(kEntryKey);
    std::optional<SecretBytes> entry = co_await std::move(reading);
    if (!entry) {
        co_return std::nullopt;
    }
    // The decoder sizes its buffer once, so no reallocation leaves key bytes behind.
    Bytes decoded =
        fromBase64(std::string_view(reinterpret_cast<const char*>(entry->data()), entry->size()));
    // The key is copied before the length check, so `decoded` is wiped even when the size is
    // wrong.
    std::optional<SecretBytes> key = SecretBytes(decoded);
    wipeSecret(decoded);
    // The 44 Base64 characters of a 32-byte key decode to exactly 32 bytes; any other length
    // throws here.
    if (key->size() != 32) {
        throw StateError("Invalid OS vault key");
    }
    co_return key;
}

QCoro::Task<> OsVaultKeyStore::writeKey(SecretBytes key) {
    if (key.size() != 32) {
        throw ArgumentError("Vault key must be 256 bits");
    }
    std::string text = toBase64(key.view());
    // The text is moved into a secret buffer and wiped before the write suspends, so no plain copy
    // lives across the await.
    SecretBytes entry = SecretBytes::fromText(text);
    wipeSecret(text);
    QCoro::Task<> writing = store_->writeSecret(kEntryKey, std::move(entry));
    co_await std::move(writing);
}

}  // namespace corvane
