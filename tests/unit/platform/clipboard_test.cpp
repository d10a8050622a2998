/*
 * Runs one set of timed-clear tests against both the fake and the system clipboard, then checks
 * what only one of them does. Each parameter is a factory that returns the clipboard and a
 * function that puts text on it the way another program would. The tests show that a timed clear
 * empties only text the clipboard still holds from its own copy, and that clears can be forced at
 * once. They also show that the system clipboard tags secrets for clipboard managers and clears
 * pending ones when it is destroyed.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "platform/fakes/fake_clipboard.h"
#include "platform/linux/system_clipboard.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A clipboard under test and a way for "another program" to copy text onto it.
struct ClipboardUnderTest {
    std::unique_ptr<Clipboard> clipboard;
    std::function<void(const QString&)> copyElsewhere;
};

using Factory = std::function<ClipboardUnderTest()>;

class TimedClear : public ::testing::TestWithParam<std::pair<const char*, Factory>> {
  protected:
    void SetUp() override {
        // The system clipboard is shared between tests, so leftover text from an earlier test is
        // cleared before each new subject is built.
        if (QGuiApplication::clipboard() != nullptr) {
            QGuiApplication::clipboard()->clear();
        }
        subject = GetParam().second();
    }
    Clipboard& clipboard() { return *subject.clipboard; }
    ClipboardUnderTest subject;
};

TEST_P(TimedClear, ClearsWhatItPutThereAfterTheTime) {
    QSignalSpy cleared(&clipboard(), &Clipboard::cleared);
    clipboard().copySecret("123456", 400ms);
    EXPECT_EQ(clipboard().text(), "123456");
    QTest::qWait(40);
    EXPECT_EQ(clipboard().text(), "123456");  // not before its time
    // After the check at 40 ms the timer still has about 360 ms to run, and the 2 s limit leaves
    // room for a slow event loop. Exactly one cleared signal with no clears left pending shows the
    // timer fired once and was then dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard().text().isEmpty(); }, 2000));
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(clipboard().pendingClears(), 0);
}

TEST_P(TimedClear, TextCopiedInBetweenIsLeftAlone) {
    clipboard().copySecret("123456", 100ms);
    subject.copyElsewhere("my notes");
    QTest::qWait(300);
    EXPECT_EQ(clipboard().text(), "my notes");
    EXPECT_EQ(clipboard().pendingClears(), 0);
}

TEST_P(TimedClear, AnEarlierClearSparesALaterCopyOfOurOwn) {
    clipboard().copySecret("111111", 50ms);
    // The first copy's 50 ms clear fires while 222222 is on the clipboard. That is not the text
    // the first copy put there, so the clear must leave it, and only the second copy's own clear
    // empties it later.
    clipboard().copySecret("222222", 1500ms);
    QTest::qWait(250);
    EXPECT_EQ(clipboard().text(), "222222");
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard().text().isEmpty(); }, 3000));
}

TEST_P(TimedClear, ZeroSecondsClearsRightAfterTheCopy) {
    clipboard().copySecret("654321", 0ms);
    EXPECT_EQ(clipboard().text(), "654321");  // the copy itself happened
    // A zero duration still goes through the event loop: the text survives the call itself and is
    // gone after one short wait.
    QTest::qWait(1);
    EXPECT_TRUE(clipboard().text().isEmpty());

    // …but not when something else was copied before the clear ran.
    clipboard().copySecret("654321", 0ms);
    subject.copyElsewhere("other");
    QTest::qWait(20);
    EXPECT_EQ(clipboard().text(), "other");
}

TEST_P(TimedClear, PendingClearsCanBeRunAtOnce) {
    clipboard().copySecret("777777", std::chrono::hours(1));
    clipboard().clearPendingNow();
    EXPECT_TRUE(clipboard().text().isEmpty());
    EXPECT_EQ(clipboard().pendingClears(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clipboards, TimedClear,
    ::testing::Values(std::make_pair("Fake", Factory([] {
                                         auto fake = std::make_unique<FakeClipboard>();
                                         // The raw pointer is taken before ownership moves into
                                         // ClipboardUnderTest. It stays valid as long as that
                                         // subject holds the fake.
                                         FakeClipboard* raw = fake.get();
                                         return ClipboardUnderTest{
                                             std::move(fake), [raw](const QString& text) {
                                                 raw->setTextFromElsewhere(text);
                                             }};
                                     })),
                      std::make_pair("System", Factory([] {
                                         return ClipboardUnderTest{
                                             std::make_unique<SystemClipboard>(),
                                             [](const QString& text) {
                                                 QGuiApplication::clipboard()->setText(text);
                                             }};
                                     }))),
    [](const auto& info) { return std::string(info.param.first); });

TEST(SystemClipboard, MarksCopiedTextAsSecretForClipboardManagers) {
    SystemClipboard clipboard;
    clipboard.copySecret("123456", std::chrono::hours(1));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "123456");
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
}

TEST(SystemClipboard, ClearsPendingSecretsWhenItGoesAway) {
    {
        SystemClipboard clipboard;
        clipboard.copySecret("123456", std::chrono::hours(1));
    }
    // Leaving the scope destroys the clipboard with an hour still to wait, and its pending secret
    // is cleared then. In the second block other text replaced the secret first, so destruction
    // leaves that text alone.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

    {
        SystemClipboard clipboard;
        clipboard.copySecret("123456", std::chrono::hours(1));
        QGuiApplication::clipboard()->setText("kept");
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST(FakeClipboard, RecordsTheSecretMark) {
    FakeClipboard clipboard;
    clipboard.copySecret("123456", std::chrono::hours(1));
    EXPECT_TRUE(clipboard.isMarkedSecret());
    clipboard.setTextFromElsewhere("plain");
    EXPECT_FALSE(clipboard.isMarkedSecret());
}

}  // namespace
}  // namespace corvane
