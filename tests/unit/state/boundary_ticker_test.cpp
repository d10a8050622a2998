/*
 * Checks that BoundaryTicker holds the current time from construction and then emits at each whole
 * second. Each delay is worked out from the clock's time, so a late timer does not push later
 * ticks back. Destroying the ticker cancels its pending timer. A ManualScheduler supplies the time
 * and moves only on advance, and LateScheduler wraps it to make every timer late.
 */
#include "state/boundary_ticker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <vector>

#include "state/manual_scheduler.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Builds an Instant that many milliseconds from the epoch, converted to the clock's duration type.
Instant at(std::int64_t milliseconds) {
    return Instant(
        std::chrono::duration_cast<Instant::duration>(std::chrono::milliseconds(milliseconds)));
}

// A scheduler whose timers all fire a fixed time late, as a loaded machine's do.
class LateScheduler final : public Scheduler {
  public:
    LateScheduler(ManualScheduler& time, std::chrono::milliseconds lateness)
        : time_(time), lateness_(lateness) {}
    std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                             std::function<void()> action) override {
        // Adds the lateness to each requested delay and passes the timer to the manual scheduler,
        // so advancing that scheduler runs it late.
        return time_.callAfter(delay + lateness_, std::move(action));
    }

  private:
    ManualScheduler& time_;
    std::chrono::milliseconds lateness_;
};

// Reads the Instant argument of each recorded tick as epoch milliseconds, in emission order.
std::vector<std::int64_t> emittedMilliseconds(const QSignalSpy& spy) {
    std::vector<std::int64_t> result;
    for (const QList<QVariant>& arguments : spy) {
        result.push_back(epochMilliseconds(arguments.at(0).value<Instant>()));
    }
    return result;
}

// Starting 250 ms into a second, the first wait is 750 ms: 749 ms emits nothing and one more
// millisecond reaches the boundary. Another 3.5 s passes three more boundaries and leaves one
// timer pending for the next.
TEST(BoundaryTickerTest, EmitsAtOnceAndThenAtEveryWholeSecond) {
    const std::int64_t start = 1'700'000'000'250;
    ManualScheduler time(at(start));
    BoundaryTicker ticker(time, time);
    QSignalSpy ticks(&ticker, &BoundaryTicker::tick);
    EXPECT_EQ(epochMilliseconds(ticker.value()), start);

    time.advance(749ms);
    EXPECT_EQ(ticks.count(), 0);
    time.advance(1ms);
    ASSERT_EQ(ticks.count(), 1);
    EXPECT_EQ(epochMilliseconds(ticker.value()), 1'700'000'001'000);

    time.advance(3500ms);
    EXPECT_EQ(emittedMilliseconds(ticks),
              (std::vector<std::int64_t>{1'700'000'001'000, 1'700'000'002'000, 1'700'000'003'000,
                                         1'700'000'004'000}));
    EXPECT_EQ(time.pendingCount(), 1u);
}

TEST(BoundaryTickerTest, ALateTimerIsCorrectedAtTheNextBoundary) {
    // Every timer fires 7 ms late: each emission waits 1000 minus its millisecond part, so the
    // lateness never accumulates.
    ManualScheduler time(at(10'000'500));
    LateScheduler late(time, 7ms);
    BoundaryTicker ticker(time, late);
    QSignalSpy ticks(&ticker, &BoundaryTicker::tick);
    // From 10,000,500 the first wait is 500 ms plus 7 ms late, landing at 10,001,007. The next
    // wait is 1000 minus 7, plus 7 late, which lands at 10,002,007.
    time.advance(3s);
    EXPECT_EQ(emittedMilliseconds(ticks),
              (std::vector<std::int64_t>{10'001'007, 10'002'007, 10'003'007}));
}

TEST(BoundaryTickerTest, DelayIsOneSecondMinusTheMillisecondPart) {
    const struct {
        std::int64_t milliseconds;
        std::int64_t delay;
    } cases[] = {{0, 1000}, {1, 999},    {250, 750},   {999, 1}, {1'700'000'000'000, 1000},
                 {-1, 1},   {-999, 999}, {-1000, 1000}};
    for (const auto& c : cases) {
        EXPECT_EQ(BoundaryTicker::delayAfter(at(c.milliseconds)).count(), c.delay)
            << c.milliseconds;
    }
}

TEST(BoundaryTickerTest, StopsWhenDestroyed) {
    ManualScheduler time(at(0));
    {
        BoundaryTicker ticker(time, time);
        // Construction schedules one timer.
        EXPECT_EQ(time.pendingCount(), 1u);
    }
    EXPECT_EQ(time.pendingCount(), 0u);
}

}  // namespace
}  // namespace corvane
