#pragma once

#include <coroutine>
#include <vector>

// A hand-opened wait for tests: coroutines that await a closed gate (`co_await gate.wait()`)
// stay suspended until the test opens it, which makes "started but not finished yet" exact.
class Gate {
  public:
    // The awaitable of one wait; it refers to the gate, so copies of it are harmless.
    struct Wait {
        Gate* gate;  // the gate waited on
        bool await_ready() const noexcept { return gate->open_; }
        void await_suspend(std::coroutine_handle<> waiting) { gate->waiters_.push_back(waiting); }
        void await_resume() const noexcept {}
    };

    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Awaitable that completes once the gate is open.
    Wait wait() { return Wait{this}; }
    // Opens the gate and resumes every waiter, oldest first.
    void open() {
        open_ = true;
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(waiters_);
        for (std::coroutine_handle<> waiting : waiters) {
            waiting.resume();
        }
    }
    // Closes the gate again for later waits.
    void close() { open_ = false; }
    // Number of coroutines waiting.
    std::size_t waiting() const { return waiters_.size(); }

  private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};
