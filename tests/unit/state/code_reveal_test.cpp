/*
 * Checks CodeRevealNotifier, which holds at most one revealed id and clears it five seconds after
 * the latest reveal. A ManualScheduler makes the elapsed time exact. A new reveal, a hide or a
 * toggle that hides leaves no stale timer, which the tests check through pendingCount and the
 * value at each step. Destroying the notifier cancels its timer.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <memory>

#include "state/code_reveal_notifier.h"
#include "state/manual_scheduler.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class CodeRevealTest : public ::testing::Test {
  protected:
    ManualScheduler time{instantFromEpochSeconds(1'700'000'000)};
    CodeRevealNotifier reveal{time};
};

TEST_F(CodeRevealTest, RevealLastsFiveSeconds) {
    QSignalSpy changes(&reveal, &CodeRevealNotifier::changed);
    reveal.reveal("A");
    EXPECT_EQ(reveal.value(), "A");
    time.advance(4999ms);
    EXPECT_EQ(reveal.value(), "A");
    time.advance(1ms);
    EXPECT_EQ(reveal.value(), std::nullopt);
    // Exactly two changes: the reveal itself and the clear at 5000 ms.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST_F(CodeRevealTest, SecondRevealWithinFiveSecondsIsNotClearedByTheFirstTimer) {
    reveal.reveal("A");
    time.advance(3s);
    reveal.reveal("B");
    // B is revealed at 3 s and must last until 8 s: 3000 + 2500 + 2499 ms is 7999, and the final
    // millisecond reaches 8000.
    time.advance(2500ms);  // A's timer would have fired at 5 s
    EXPECT_EQ(reveal.value(), "B");
    time.advance(2499ms);
    EXPECT_EQ(reveal.value(), "B");
    time.advance(1ms);  // B's own five seconds
    EXPECT_EQ(reveal.value(), std::nullopt);
}

TEST_F(CodeRevealTest, RevealingTheSameIdAgainRestartsTheTimer) {
    reveal.reveal("A");
    time.advance(4s);
    reveal.reveal("A");
    time.advance(1500ms);  // the first timer is cancelled, it must not clear the new reveal
    EXPECT_EQ(reveal.value(), "A");
    // Revealed again at 4 s, A clears at 9 s: the 1500 ms and 3500 ms after the second reveal add
    // up to a full five seconds.
    time.advance(3500ms);
    EXPECT_EQ(reveal.value(), std::nullopt);
}

TEST_F(CodeRevealTest, ToggleAndHide) {
    reveal.toggle("A");
    EXPECT_EQ(reveal.value(), "A");
    reveal.toggle("B");
    EXPECT_EQ(reveal.value(), "B");
    // Toggling a different id switches to it, and toggling the shown id hides it. After that hide
    // no timer is pending.
    reveal.toggle("B");
    EXPECT_EQ(reveal.value(), std::nullopt);
    EXPECT_EQ(time.pendingCount(), 0u);

    reveal.reveal("A");
    time.advance(2s);
    reveal.hide();
    EXPECT_EQ(reveal.value(), std::nullopt);
    EXPECT_EQ(time.pendingCount(), 0u);
    // A reveal after the hide gets its full five seconds.
    reveal.reveal("A");
    time.advance(4s);
    EXPECT_EQ(reveal.value(), "A");
}

TEST(CodeRevealLifetimeTest, DestroyingTheNotifierCancelsItsTimer) {
    ManualScheduler time{instantFromEpochSeconds(0)};
    auto reveal = std::make_unique<CodeRevealNotifier>(time);
    reveal->reveal("A");
    EXPECT_EQ(time.pendingCount(), 1u);
    reveal.reset();
    EXPECT_EQ(time.pendingCount(), 0u);
    time.advance(10s);  // nothing runs against the destroyed notifier
}

}  // namespace
}  // namespace corvane
