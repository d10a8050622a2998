#include "state/settings_notifier.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "core/error.h"
#include "gate.h"
#include "state/code_reveal_notifier.h"
#include "state/manual_scheduler.h"

namespace corvane {
namespace {

// A settings store whose load and saves wait for the test to let them finish.
class HeldSettingsStore final : public AppSettingsStore {
  public:
    Gate loadGate;                   // the load completes when opened
    Gate saveGate;                   // every save completes when opened
    AppSettings stored;              // what the load returns (hydrated is set by the store)
    bool failLoad = false;           // the load throws instead
    std::vector<AppSettings> saves;  // every save, in the order they completed
    int savesStarted = 0;

    QCoro::Task<AppSettings> load() override {
        co_await loadGate.wait();
        if (failLoad) {
            throw StateError("store unavailable");
        }
        co_return stored.copyWith(std::nullopt, std::nullopt, true);
    }
    QCoro::Task<> save(AppSettings settings) override {
        ++savesStarted;
        co_await saveGate.wait();
        saves.push_back(settings);
    }
};

class SettingsNotifierTest : public ::testing::Test {
  protected:
    std::shared_ptr<HeldSettingsStore> store = std::make_shared<HeldSettingsStore>();
    ManualScheduler time{instantFromEpochSeconds(0)};
    CodeRevealNotifier reveal{time};
};

TEST_F(SettingsNotifierTest, StartsWithDefaultsAndThenTakesTheStoredSettings) {
    store->stored.hideCodes = true;
    store->stored.clipboardClearSeconds = 45;
    SettingsNotifier settings(store, reveal);
    QSignalSpy changes(&settings, &SettingsNotifier::changed);
    EXPECT_EQ(settings.value(), AppSettings{});
    EXPECT_FALSE(settings.value().hydrated);

    store->loadGate.open();
    EXPECT_TRUE(settings.loadFinished());
    EXPECT_TRUE(settings.value().hideCodes);
    EXPECT_FALSE(settings.value().lockOnBackground);
    EXPECT_EQ(settings.value().clipboardClearSeconds, 45);
    EXPECT_TRUE(settings.value().hydrated);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SettingsNotifierTest, AChangeMadeWhileLoadingSurvivesTheLateLoad) {
    store->stored.hideCodes = false;
    store->stored.lockOnBackground = true;
    store->stored.clipboardClearSeconds = 10;
    SettingsNotifier settings(store, reveal);
    store->saveGate.open();

    QCoro::Task<> change = settings.setHideCodes(true);
    EXPECT_TRUE(settings.value().hideCodes);
    EXPECT_TRUE(settings.value().hydrated);
    EXPECT_EQ(store->savesStarted, 0);  // nothing is written over settings not read yet
    store->loadGate.open();             // the load finishes after the change

    EXPECT_TRUE(settings.loadFinished());
    EXPECT_TRUE(settings.value().hideCodes);
    // The settings the user did not touch come from the store, so the write that follows
    // does not reset them.
    EXPECT_TRUE(settings.value().lockOnBackground);
    EXPECT_EQ(settings.value().clipboardClearSeconds, 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return change.isReady(); }));
    ASSERT_EQ(store->saves.size(), 1u);
    EXPECT_EQ(store->saves[0], settings.value());
}

TEST_F(SettingsNotifierTest, AFailedLoadGivesHydratedDefaults) {
    store->failLoad = true;
    SettingsNotifier settings(store, reveal);
    store->loadGate.open();
    EXPECT_EQ(settings.value(), AppSettings{}.copyWith(std::nullopt, std::nullopt, true));
}

TEST_F(SettingsNotifierTest, ShowingCodesClearsAPendingReveal) {
    SettingsNotifier settings(store, reveal);
    store->loadGate.open();
    store->saveGate.open();

    QCoro::Task<> hide = settings.setHideCodes(true);
    reveal.reveal("A");
    QCoro::Task<> lock = settings.setLockOnBackground(true);
    EXPECT_EQ(reveal.value(), "A");  // other changes leave the reveal alone
    QCoro::Task<> show = settings.setHideCodes(false);
    EXPECT_EQ(reveal.value(), std::nullopt);
    EXPECT_EQ(time.pendingCount(), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return show.isReady(); }));
}

TEST_F(SettingsNotifierTest, OverlappingSavesEndWithTheLatestSettingsStored) {
    SettingsNotifier settings(store, reveal);
    store->loadGate.open();

    QCoro::Task<> first = settings.setHideCodes(true);
    QCoro::Task<> second = settings.setLockOnBackground(true);
    QCoro::Task<> third = settings.setHideCodes(false);
    EXPECT_EQ(store->savesStarted, 1);  // one write at a time
    store->saveGate.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return third.isReady(); }));
    ASSERT_FALSE(store->saves.empty());
    const AppSettings last = store->saves.back();
    EXPECT_FALSE(last.hideCodes);
    EXPECT_TRUE(last.lockOnBackground);
    EXPECT_EQ(settings.value(), last);
}

}  // namespace
}  // namespace corvane
