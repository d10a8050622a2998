/*
 * Keeps secure-store entries in a map. A switch makes every operation throw StateError before it
 * touches the map, and a counter records the writes that went through.
 */
#include "security/in_memory_secure_store.h"

#include "core/error.h"

namespace corvane {

void InMemorySecureStore::checkAvailable() const {
    if (failing_) {
        throw StateError("The OS secure store is unavailable");
    }
}

QCoro::Task<std::optional<std::string>> InMemorySecureStore::read(std::string key) {
    checkAvailable();
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        co_return std::nullopt;
    }
    // An explicit copy: QCoro moves from an lvalue of another type given to co_return.
    co_return std::optional<std::string>(it->second);
}

QCoro::Task<> InMemorySecureStore::write(std::string key, std::string value) {
    checkAvailable();
    entries_[std::move(key)] = std::move(value);
    // Counted only after checkAvailable passes, so failed writes are not counted.
    ++writeCount_;
    co_return;
}

QCoro::Task<> InMemorySecureStore::remove(std::string key) {
    checkAvailable();
    entries_.erase(key);
    co_return;
}

}  // namespace corvane
