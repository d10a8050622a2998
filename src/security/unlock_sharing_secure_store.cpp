/*
 * A SecureStore wrapper that runs the inner store's operations one at a time, in the order they
 * were asked for. Every operation awaits TurnAwaiter on the shared Turns and holds a Turn while it
 * runs; the Turn's destructor resumes the next waiter from the event loop. A
 * SecureStoreDeniedError is kept, and later operations fail with it at once, without reaching the
 * inner store, until userActed clears it. The inherited readEntries calls this class's read, so
 * each key takes its own turn.
 */
#include "security/unlock_sharing_secure_store.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <deque>
#include <exception>
#include <type_traits>
#include <utility>

namespace corvane {

struct UnlockSharingSecureStore::Turns {
    // True while an operation holds the turn or a resumed waiter is about to take it; waiters are
    // served first in, first out.
    bool taken = false;
    std::deque<std::coroutine_handle<>> waiting;
    std::exception_ptr denial;  // the dismissed prompt's answer, until the user acts again
};

// Takes the turn when it is free, else queues for it.
struct UnlockSharingSecureStore::TurnAwaiter {
    Turns& turns;
    bool await_ready() const noexcept { return !turns.taken; }
    void await_suspend(std::coroutine_handle<> waiting) { turns.waiting.push_back(waiting); }
    // Runs both when the turn was free and after the queued lambda resumes a waiter, which clears
    // `taken` just before.
    void await_resume() const noexcept { turns.taken = true; }
};

// Holds the turn for one operation and hands it on when the operation ends, however it ends.
class UnlockSharingSecureStore::Turn {
  public:
    explicit Turn(std::shared_ptr<Turns> turns) : turns_(std::move(turns)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Example: A holds the turn while B and C queue. When A ends, B is resumed on a later
    // event-loop pass, and C waits for B.
    ~Turn() {
        turns_->taken = false;
        if (turns_->waiting.empty()) {
            return;
        }
        const std::coroutine_handle<> next = turns_->waiting.front();
        turns_->waiting.pop_front();
        // Resumed from the event loop: the next operation must not run inside this one's
        // unwinding. The turn stays reserved for it meanwhile.
        turns_->taken = true;
        // This needs the QCoreApplication instance, because the lambda is queued to it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [next, turns = turns_] {
                // Cleared so the resumed waiter's await_resume takes the turn again; until this
                // runs, newcomers see it taken and queue.
                turns->taken = false;
                next.resume();
            },
            Qt::QueuedConnection);
    }
    // Fails with the kept denial, if any.
    void checkDenial() const {
        if (turns_->denial) {
            std::rethrow_exception(turns_->denial);
        }
    }
    // Keeps the denial being handled for the operations that follow.
    void keepDenial() const { turns_->denial = std::current_exception(); }

  private:
    std::shared_ptr<Turns> turns_;
};

UnlockSharingSecureStore::UnlockSharingSecureStore(std::shared_ptr<SecureStore> inner)
    : inner_(std::move(inner)), turns_(std::make_shared<Turns>()) {}

UnlockSharingSecureStore::~UnlockSharingSecureStore() = default;

void UnlockSharingSecureStore::userActed() {
    turns_->denial = nullptr;
}

template <typename T, typename Start>
QCoro::Task<T> UnlockSharingSecureStore::inTurn(std::shared_ptr<Turns> turns, Start start) {
    co_await TurnAwaiter{*turns};
    const Turn turn(turns);
    // Thrown after the Turn exists, so even a refused operation hands the turn on.
    turn.checkDenial();
    try {
        // The inner operation starts only once the turn is held.
        QCoro::Task<T> running = start();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(running);
        } else {
            T value = co_await std::move(running);
            co_return value;
        }
    } catch (const SecureStoreDeniedError&) {
        turn.keepDenial();
        throw;
    }
}

QCoro::Task<std::optional<std::string>> UnlockSharingSecureStore::read(std::string key) {
    // The lambda owns moved copies of the arguments and a shared pointer to the inner store, so
    // the deferred start still has them after this call returns.
    return inTurn<std::optional<std::string>>(
        turns_,
        [inner = inner_, key = std::move(key)]() mutable { return inner->read(std::move(key)); });
}

QCoro::Task<> UnlockSharingSecureStore::write(std::string key, std::string value) {
    return inTurn<void>(turns_,
                        [inner = inner_, key = std::move(key), value = std::move(value)]() mutable {
                            return inner->write(std::move(key), std::move(value));
                        });
}

QCoro::Task<> UnlockSharingSecureStore::remove(std::string key) {
    return inTurn<void>(turns_, [inner = inner_, key = std::move(key)]() mutable {
        return inner->remove(std::move(key));
    });
}

// This goes to the inner readSecret directly, so it takes one turn rather than one for readSecret
// and another for read.
QCoro::Task<std::optional<SecretBytes>> UnlockSharingSecureStore::readSecret(std::string key) {
    return inTurn<std::optional<SecretBytes>>(turns_,
                                              [inner = inner_, key = std::move(key)]() mutable {
                                                  return inner->readSecret(std::move(key));
                                              });
}

QCoro::Task<> UnlockSharingSecureStore::writeSecret(std::string key, SecretBytes value) {
    return inTurn<void>(turns_,
                        [inner = inner_, key = std::move(key), value = std::move(value)]() mutable {
                            return inner->writeSecret(std::move(key), std::move(value));
                        });
}

}  // namespace corvane
