/*
 * Default SecureStore helpers built on the virtual read and write. readEntries asks for one key
 * after another. readSecret and writeSecret convert between the store's text and SecretBytes and
 * wipe the intermediate string.
 */
#include "security/secure_store.h"

namespace corvane {

QCoro::Task<std::map<std::string, std::string>> SecureStore::readEntries(
    std::vector<std::string> keys) {
    std::map<std::string, std::string> entries;
    // The reads run in sequence, and a failing read throws out, discarding the entries gathered so
    // far.
    for (std::string& key : keys) {
        std::optional<std::string> value = co_await read(key);
        if (value) {
            entries.emplace(std::move(key), std::move(*value));
        }
    }
    co_return entries;
}

QCoro::Task<std::optional<SecretBytes>> SecureStore::readSecret(std::string key) {
    QCoro::Task<std::optional<std::string>> reading = read(std::move(key));
    std::optional<std::string> text = co_await std::move(reading);
    if (!text) {
        co_return std::nullopt;
    }
    std::optional<SecretBytes> value = SecretBytes::fromText(*text);
    wipeSecret(*text);
    co_return value;
}

QCoro::Task<> SecureStore::writeSecret(std::string key, SecretBytes value) {
    std::string text(reinterpret_cast<const char*>(value.data()), value.size());
    try {
        QCoro::Task<> writing = write(std::move(key), std::move(text));
        co_await std::move(writing);
    } catch (...) {
        wipeSecret(text);
        throw;
    }
    wipeSecret(text);
}

}  // namespace corvane
