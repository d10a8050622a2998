#pragma once

#include <memory>

#include "security/secure_store.h"

namespace corvane {

// A secure store in front of another that lets a locked keyring ask for its unlock at most once
// per user action. Operations reach the inner store one at a time, so overlapping reads of
// several entries queue behind the one that shows the unlock prompt. When that prompt is
// dismissed (a SecureStoreDeniedError), every queued operation and every later one fails with
// that same error, without reaching the inner store, until `userActed` is called.
class UnlockSharingSecureStore final : public SecureStore {
  public:
    // A store in front of `inner`.
    explicit UnlockSharingSecureStore(std::shared_ptr<SecureStore> inner);
    ~UnlockSharingSecureStore() override;

    // The inner store's value, once the operations ahead of this one are done.
    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    // Writes through the inner store in turn.
    QCoro::Task<> write(std::string key, std::string value) override;
    // Removes through the inner store in turn.
    QCoro::Task<> remove(std::string key) override;
    // Passed to the inner store's own readSecret, which may avoid copies of the value.
    QCoro::Task<std::optional<SecretBytes>> readSecret(std::string key) override;
    // Passed to the inner store's own writeSecret, which may avoid copies of the value.
    QCoro::Task<> writeSecret(std::string key, SecretBytes value) override;

    // The user did something new in the program: the next operation may prompt again.
    void userActed();

  private:
    struct Turns;
    struct TurnAwaiter;
    class Turn;
    // Runs `start` (which starts one call of the inner store) in its turn: fails at once with a
    // denial kept from earlier in this user action, and keeps a new denial for the rest of it.
    template <typename T, typename Start>
    static QCoro::Task<T> inTurn(std::shared_ptr<Turns> turns, Start start);

    std::shared_ptr<SecureStore> inner_;
    std::shared_ptr<Turns> turns_;  // shared with operations still under way
};

}  // namespace corvane
