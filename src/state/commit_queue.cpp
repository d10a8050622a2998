#include "state/commit_queue.h"

#include <QMetaObject>

namespace corvane {

struct CommitQueue::State {
    bool busy = false;                            // a step holds the turn
    std::deque<std::coroutine_handle<>> waiters;  // steps waiting, oldest first
    std::unique_ptr<QObject> context;             // wake-ups run on it; null once the queue died

    // Hands the turn to the oldest waiter, or frees it.
    void passOn() {
        if (waiters.empty() || !context) {
            busy = false;
            return;
        }
        // The turn goes straight to the next waiter (busy stays set), which resumes from the
        // event loop rather than inside the releasing step.
        const std::coroutine_handle<> next = waiters.front();
        waiters.pop_front();
        QMetaObject::invokeMethod(
            context.get(), [next] { next.resume(); }, Qt::QueuedConnection);
    }
};

CommitQueue::CommitQueue() : state_(std::make_shared<State>()) {
    state_->context = std::make_unique<QObject>();
}

CommitQueue::~CommitQueue() {
    // Pending wake-ups are dropped: the steps still waiting belonged to the queue's owner.
    state_->context.reset();
    state_->waiters.clear();
}

bool CommitQueue::busy() const {
    return state_->busy;
}

std::size_t CommitQueue::waiting() const {
    return state_->waiters.size();
}

bool CommitQueue::Acquire::await_ready() noexcept {
    if (state_->busy) {
        return false;
    }
    state_->busy = true;
    return true;
}

void CommitQueue::Acquire::await_suspend(std::coroutine_handle<> waiting) {
    state_->waiters.push_back(waiting);
}

CommitQueue::Turn CommitQueue::Acquire::await_resume() noexcept {
    return Turn(state_);
}

void CommitQueue::Turn::release() {
    if (state_) {
        const std::shared_ptr<State> state = std::move(state_);
        state_.reset();
        state->passOn();
    }
}

}  // namespace corvane
