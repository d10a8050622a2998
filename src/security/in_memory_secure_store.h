#pragma once

#include <map>
#include <string>

#include "security/secure_store.h"

namespace corvane {

// A secure store held in memory, for tests and for tools that must not touch the user's store.
// It can be told to fail, as a store without a Secret Service does.
class InMemorySecureStore : public SecureStore {
  public:
    // The value under `key`, or none; StateError while failing.
    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    // Stores the value; StateError while failing.
    QCoro::Task<> write(std::string key, std::string value) override;
    // Removes the key (absent is fine); StateError while failing.
    QCoro::Task<> remove(std::string key) override;

    // Makes every later operation fail (true) or work again (false).
    void setFailing(bool failing) { failing_ = failing; }
    // Everything stored, for inspection.
    const std::map<std::string, std::string>& entries() const { return entries_; }
    // Number of successful writes so far.
    int writeCount() const { return writeCount_; }

  private:
    void checkAvailable() const;

    std::map<std::string, std::string> entries_;
    bool failing_ = false;
    int writeCount_ = 0;
};

}  // namespace corvane
