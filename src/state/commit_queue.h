#pragma once

#include <QObject>
#include <coroutine>
#include <deque>
#include <memory>

namespace corvane {

// First come, first served turns for asynchronous steps on the UI thread. A step that must not
// interleave with the others (reading the latest state, writing it out and publishing it)
// awaits `acquire()` and holds the returned turn until it is done; releasing it wakes the next
// waiter from the event loop. Commits to the vault run one at a time this way, each starting
// from the state the previous one left, so overlapping changes never lose one another.
class CommitQueue {
  public:
    class Turn;
    struct State;

    // Waits for the turn; awaited with `co_await queue.acquire()`.
    class Acquire {
      public:
        // True (and the turn taken) when nobody holds the turn.
        bool await_ready() noexcept;
        // Queues the waiting step.
        void await_suspend(std::coroutine_handle<> waiting);
        // The turn, now held by the awaiting step.
        Turn await_resume() noexcept;

      private:
        friend class CommitQueue;
        explicit Acquire(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // The right to run; passes to the next waiter when destroyed or released.
    class Turn {
      public:
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        ~Turn() { release(); }
        // Gives the turn up before the end of the scope.
        void release();

      private:
        friend class Acquire;
        explicit Turn(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;  // shared so a turn may outlive its queue harmlessly
    };

    CommitQueue();
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;
    ~CommitQueue();

    // Awaitable that completes with the turn once every earlier holder has released it.
    [[nodiscard]] Acquire acquire() { return Acquire(state_); }
    // True while a step holds the turn.
    bool busy() const;
    // Number of steps waiting for the turn.
    std::size_t waiting() const;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace corvane
