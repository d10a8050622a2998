#pragma once

#include <memory>
#include <optional>
#include <string>

#include "deferring_secure_store.h"
#include "security/in_memory_secure_store.h"
#include "security/secure_store.h"

namespace corvane::test {

// A keyring that is locked until the user answers its unlock prompt. Every operation on it
// while locked shows the prompt (counted) and, on a later event-loop turn, gets the user's
// answer: dismissed fails with a denial, accepted unlocks and serves from memory.
class LockedKeyring final : public SecureStore {
  public:
    int prompts = 0;              // unlock prompts shown so far
    int reached = 0;              // operations that got to the keyring at all
    bool userAccepts = false;     // how the user answers the next prompt
    bool locked = true;           // until a prompt is accepted
    InMemorySecureStore entries;  // what the keyring holds once unlocked

    QCoro::Task<std::optional<std::string>> read(std::string key) override {
        co_await answerPrompt();
        QCoro::Task<std::optional<std::string>> reading = entries.read(key);
        std::optional<std::string> value = co_await std::move(reading);
        co_return value;
    }
    QCoro::Task<> write(std::string key, std::string value) override {
        co_await answerPrompt();
        co_await entries.write(key, value);
    }
    QCoro::Task<> remove(std::string key) override {
        co_await answerPrompt();
        co_await entries.remove(key);
    }

  private:
    QCoro::Task<> answerPrompt() {
        ++reached;
        co_await NextEventLoopTurn{};
        if (!locked) {
            co_return;
        }
        ++prompts;
        co_await NextEventLoopTurn{};
        if (!userAccepts) {
            throw SecureStoreDeniedError("The OS secure store is unavailable: prompt dismissed " +
                                         std::to_string(prompts));
        }
        locked = false;
    }
};

}  // namespace corvane::test
