#include "security/secure_store.h"

namespace corvane {

QCoro::Task<std::map<std::string, std::string>> SecureStore::readEntries(
    std::vector<std::string> keys) {
    std::map<std::string, std::string> entries;
    for (std::string& key : keys) {
        std::optional<std::string> value = co_await read(key);
        if (value) {
            entries.emplace(std::move(key), std::move(*value));
        }
    }
    co_return entries;
}

}  // namespace corvane
