#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <string>

#include "security/in_memory_secure_store.h"
#include "security/secure_store.h"

namespace corvane::test {

// Resumes the awaiting coroutine from the event loop, never at once.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// The in-memory store behind a wait for the event loop in every operation, as a real secure
// store answers: every vault step then really suspends, so overlapping changes do overlap.
// `underWay` counts the operations not yet answered, so a fixture can let them finish before
// it goes (a coroutine left suspended at exit would never free its frame).
class DeferringSecureStore final : public SecureStore {
  public:
    DeferringSecureStore(std::shared_ptr<InMemorySecureStore> inner, std::shared_ptr<int> underWay)
        : inner_(std::move(inner)), underWay_(std::move(underWay)) {}
    QCoro::Task<std::optional<std::string>> read(std::string key) override {
        const Counted counted(underWay_);
        co_await NextEventLoopTurn{};
        QCoro::Task<std::optional<std::string>> reading = inner_->read(key);
        std::optional<std::string> value = co_await std::move(reading);
        co_return value;
    }
    QCoro::Task<> write(std::string key, std::string value) override {
        const Counted counted(underWay_);
        co_await NextEventLoopTurn{};
        QCoro::Task<> writing = inner_->write(key, value);
        co_await std::move(writing);
    }
    QCoro::Task<> remove(std::string key) override {
        const Counted counted(underWay_);
        co_await NextEventLoopTurn{};
        QCoro::Task<> removing = inner_->remove(key);
        co_await std::move(removing);
    }

  private:
    // Counts one operation for as long as it lives.
    struct Counted {
        explicit Counted(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        ~Counted() { --*count_; }
        std::shared_ptr<int> count_;
    };

    std::shared_ptr<InMemorySecureStore> inner_;
    std::shared_ptr<int> underWay_;
};

}  // namespace corvane::test
