/*
 * Tests a queue that lets one coroutine at a time hold a turn. `step` takes a turn by awaiting
 * `queue.acquire()`, logs its start, waits on a test Gate, then logs its end, so the log order
 * shows exactly when each holder got and gave up the turn. `catching` wraps a step so that a
 * thrown error becomes a log line instead of leaving the task. The tests check arrival order, that
 * a step that throws still passes the turn on, and that an idle queue grants the turn at once.
 */
#include "state/commit_queue.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "gate.h"

namespace corvane {
namespace {

// One step that holds the turn across a wait on `gate`, logging when it starts and ends.
QCoro::Task<> step(CommitQueue& queue, Gate& gate, std::vector<std::string>& log, std::string name,
                   bool fail = false) {
    CommitQueue::Acquire acquiring = queue.acquire();
    // The turn lasts as long as `turn` lives, which is until this coroutine ends, whether it
    // returns or throws below; the failing-step test relies on this.
    CommitQueue::Turn turn = co_await acquiring;
    log.push_back(name + " start");
    co_await gate.wait();
    if (fail) {
        throw std::runtime_error("write failed");
    }
    log.push_back(name + " end");
}

// Turns an exception from `task` into a log line, so the wrapped task completes normally and the
// test can check the order of events.
QCoro::Task<> catching(QCoro::Task<> task, std::vector<std::string>& log, std::string name) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        log.push_back(name + " failed: " + e.what());
    }
}

TEST(CommitQueueTest, StepsRunOneAtATimeInArrivalOrder) {
    CommitQueue queue;
    Gate first, second, third;
    std::vector<std::string> log;
    QCoro::Task<> a = step(queue, first, log, "a");
    QCoro::Task<> b = step(queue, second, log, "b");
    QCoro::Task<> c = step(queue, third, log, "c");
    // QCoro tasks start at once: a gets the free turn and stops at its gate, while b and c are
    // parked in the queue, hence two waiting.
    EXPECT_EQ(log, (std::vector<std::string>{"a start"}));
    EXPECT_EQ(queue.waiting(), 2u);

    // c's wait is over before b even started: c still waits for b.
    third.open();
    // The handover to b is awaited with qWaitFor, not expected to happen inside open().
    first.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"a start", "a end", "b start"}));
    // b can now end; c, whose gate was opened earlier, then starts and ends straight away.
    second.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.isReady() && b.isReady() && c.isReady(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start",
                                             "c end"}));
    EXPECT_FALSE(queue.busy());
}

TEST(CommitQueueTest, AFailingStepPassesTheTurnOn) {
    CommitQueue queue;
    Gate first, second;
    std::vector<std::string> log;
    // b's gate is already open, so b finishes as soon as it gets the turn; the log shows it only
    // after a has failed.
    QCoro::Task<> a = catching(step(queue, first, log, "a", true), log, "a");
    QCoro::Task<> b = step(queue, second, log, "b");
    second.open();
    first.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.isReady(); }));
    EXPECT_EQ(log,
              (std::vector<std::string>{"a start", "a failed: write failed", "b start", "b end"}));
    EXPECT_FALSE(queue.busy());
}

TEST(CommitQueueTest, AnIdleQueueGivesTheTurnAtOnce) {
    CommitQueue queue;
    Gate open;
    open.open();
    std::vector<std::string> log;
    QCoro::Task<> a = step(queue, open, log, "a");
    // With the queue idle and the gate open, the whole step runs to its end inside the call to
    // step().
    EXPECT_TRUE(a.isReady());  // no event loop needed
    QCoro::Task<> b = step(queue, open, log, "b");
    EXPECT_TRUE(b.isReady());
    // Two starts and two ends.
    EXPECT_EQ(log.size(), 4u);
}

}  // namespace
}  // namespace corvane
