/*
 * Checks QtScheduler::callAfter: each call runs later from the event loop and never inside
 * callAfter, calls run in order of their delay, destroying a handle cancels its call, and a
 * running call may replace its own handle and schedule the next one.
 */
#include "state/qt_scheduler.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(QtSchedulerTest, RunsCallsInDueOrderAndSkipsCancelledOnes) {
    QtScheduler scheduler;
    std::vector<std::string> ran;
    auto late = scheduler.callAfter(30ms, [&] { ran.push_back("late"); });
    auto cancelled = scheduler.callAfter(0ms, [&] { ran.push_back("cancelled"); });
    auto early = scheduler.callAfter(0ms, [&] { ran.push_back("early"); });
    EXPECT_TRUE(ran.empty());  // never inside callAfter
    // Destroying the handle before the event loop turns cancels the call.
    cancelled.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
}

TEST(QtSchedulerTest, ACallMayCancelItselfAndScheduleTheNext) {
    QtScheduler scheduler;
    int runs = 0;
    std::unique_ptr<ScheduledCall> handle;
    // Runs three times: each run while `runs` is below 3 schedules the next, and the third run
    // stops.
    std::function<void()> again = [&] {
        ++runs;
        if (runs < 3) {
            handle = scheduler.callAfter(0ms, again);  // replaces the running call's handle
        }
    };
    handle = scheduler.callAfter(0ms, again);
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 3; }));
}

}  // namespace
}  // namespace corvane
