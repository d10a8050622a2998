/*
 * Tests OsAppSettingsStore, which keeps three settings as text entries in a SecureStore, and the
 * SettingsNotifier that the container builds on top of it. HeldSecureStore wraps the in-memory
 * store so that reads wait on a Gate and every write is logged as key=value, which lets a test
 * make a change while a load is still pending. A table test pins how each stored text is parsed.
 * The failure test shows that a failing store gives hydrated defaults and a save that does not
 * throw. The container tests check that a change made before the load finishes keeps the untouched
 * stored settings.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "await_task.h"
#include "gate.h"
#include "security/in_memory_secure_store.h"
#include "state/code_reveal_notifier.h"
#include "state/os_app_settings_store.h"
#include "state/settings_notifier.h"
#include "vault_fixture.h"

namespace corvane {
namespace {

using test::awaitTask;

// A secure store over the in-memory one whose reads wait for a gate and whose writes are logged.
class HeldSecureStore final : public SecureStore {
  public:
    Gate reads;                       // reads complete once it is open
    InMemorySecureStore inner;        // where the entries live
    std::vector<std::string> writes;  // "key=value" of every write, in order

    // Waits for the gate before reading, so a load through this store stays pending until the test
    // opens `reads`; writes and removes never wait.
    QCoro::Task<std::optional<std::string>> read(std::string key) override {
        co_await reads.wait();
        QCoro::Task<std::optional<std::string>> reading = inner.read(key);
        std::optional<std::string> value = co_await std::move(reading);
        co_return value;
    }
    QCoro::Task<> write(std::string key, std::string value) override {
        // Logged before the inner write, so the log follows the order in which save issued its
        // writes.
        writes.push_back(key + "=" + value);
        QCoro::Task<> writing = inner.write(key, value);
        co_await std::move(writing);
    }
    QCoro::Task<> remove(std::string key) override {
        QCoro::Task<> removing = inner.remove(key);
        co_await std::move(removing);
    }
};

// Builds a fresh OsAppSettingsStore over `store` and blocks until its load completes.
AppSettings loadFrom(const std::shared_ptr<InMemorySecureStore>& store) {
    OsAppSettingsStore settings(store);
    return awaitTask(settings.load());
}

TEST(OsAppSettingsStoreTest, ReadsTheStoredTexts) {
    // Each row gives the three stored texts, where nullopt means no entry, and the parsed values
    // expected. "1" reads as true, while "true", "yes", " 1", "1 ", "01" and the empty text read
    // as false. The seconds accept a signed whole number, and -5 is kept. Letters, trailing text,
    // a decimal, an empty text or a value too large for int64 fall back to 30.
    const struct {
        std::optional<std::string> hide, lock, seconds;
        bool hideCodes, lockOnBackground;
        std::int64_t clipboardClearSeconds;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false, false, 30},
        {"1", "1", "45", true, true, 45},
        {"0", "0", "0", false, false, 0},
        {"true", "yes", "abc", false, false, 30},
        {" 1", "1 ", "12abc", false, false, 30},
        {"", "01", "", false, false, 30},
        {"1", "0", "-5", true, false, -5},
        {"0", "1", "99999999999999999999", false, true, 30},
        {"0", "0", "1.5", false, false, 30},
    };
    for (const auto& c : cases) {
        auto store = std::make_shared<InMemorySecureStore>();
        const std::pair<const char*, std::optional<std::string>> entries[] = {
            {OsAppSettingsStore::kHideCodesKey, c.hide},
            {OsAppSettingsStore::kLockOnBackgroundKey, c.lock},
            {OsAppSettingsStore::kClipboardClearSecondsKey, c.seconds}};
        // Only present values are written, so a nullopt field tests the default for a missing
        // entry.
        for (const auto& [key, value] : entries) {
            if (value) {
                awaitTask(store->write(key, *value));
            }
        }
        const AppSettings loaded = loadFrom(store);
        // Labels each failure with its row's texts, with "-" standing for a missing entry.
        const std::string where =
            c.hide.value_or("-") + "/" + c.lock.value_or("-") + "/" + c.seconds.value_or("-");
        EXPECT_EQ(loaded.hideCodes, c.hideCodes) << where;
        EXPECT_EQ(loaded.lockOnBackground, c.lockOnBackground) << where;
        EXPECT_EQ(loaded.clipboardClearSeconds, c.clipboardClearSeconds) << where;
        EXPECT_TRUE(loaded.hydrated) << where;
    }
}

TEST(OsAppSettingsStoreTest, AStoreThatFailsGivesHydratedDefaultsAndSavesQuietly) {
    auto store = std::make_shared<InMemorySecureStore>();
    awaitTask(store->write(OsAppSettingsStore::kHideCodesKey, "1"));
    // The hide entry is written before the store starts failing, so getting defaults back shows
    // the load did not read it.
    store->setFailing(true);
    EXPECT_EQ(loadFrom(store), AppSettings{}.copyWith(std::nullopt, std::nullopt, true));
    OsAppSettingsStore settings(store);
    // The save must swallow the store's failure.
    EXPECT_NO_THROW(awaitTask(settings.save(AppSettings{}.copyWith(false, true, true))));
}

TEST(OsAppSettingsStoreTest, SaveWritesTheThreeEntriesInOrder) {
    auto store = std::make_shared<HeldSecureStore>();
    OsAppSettingsStore settings(store);
    AppSettings value;
    value.hideCodes = true;
    value.clipboardClearSeconds = 0;
    // Writes do not wait on the gate, so the save completes while reads are still held.
    awaitTask(settings.save(value));
    EXPECT_EQ(store->writes,
              (std::vector<std::string>{"corvane.settings.hide_codes=1",
                                        "corvane.settings.lock_on_background=0",
                                        "corvane.settings.clipboard_clear_seconds=0"}));
    // Opened only now, because load reads through the gate.
    store->reads.open();
    AppSettings back = awaitTask(settings.load());
    // Load marks the result as hydrated; every other field must match what was saved, including a
    // clipboard time of 0.
    EXPECT_EQ(back, value.copyWith(std::nullopt, std::nullopt, true));
}

TEST(SettingsThroughContainerTest, AChangeWhileTheStoreIsStillReadingSurvivesTheLateLoad) {
    test::VaultFixture fixture;
    auto held = std::make_shared<HeldSecureStore>();
    awaitTask(held->inner.write(OsAppSettingsStore::kLockOnBackgroundKey, "1"));
    awaitTask(held->inner.write(OsAppSettingsStore::kClipboardClearSecondsKey, "12"));
    PlatformServices services;
    services.clock = fixture.time;
    services.scheduler = fixture.time;
    services.secureStore = held;
    ProviderContainer container(std::move(services));

    SettingsNotifier& settings = container.settingsProvider();
    // The container's load is held on `reads`, so the value is still the unhydrated default.
    EXPECT_FALSE(settings.value().hydrated);
    // A change made before the load finishes makes the value hydrated at once, as the next checks
    // show.
    QCoro::Task<> change = settings.setHideCodes(true);
    EXPECT_TRUE(settings.value().hideCodes);
    EXPECT_TRUE(settings.value().hydrated);

    // The load finishes after the change: the stored lock and clipboard values fill in the fields
    // the change left alone, and the change's save then writes all three.
    held->reads.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.loadFinished() && change.isReady(); }));
    EXPECT_TRUE(settings.value().hideCodes);
    EXPECT_TRUE(settings.value().lockOnBackground);  // untouched settings keep their stored value
    EXPECT_EQ(settings.value().clipboardClearSeconds, 12);
    // The saved entries hold the merged settings, so the write did not reset lock or clipboard to
    // their defaults.
    EXPECT_EQ(held->inner.entries().at(OsAppSettingsStore::kHideCodesKey), "1");
    EXPECT_EQ(held->inner.entries().at(OsAppSettingsStore::kLockOnBackgroundKey), "1");
    EXPECT_EQ(held->inner.entries().at(OsAppSettingsStore::kClipboardClearSecondsKey), "12");

    // Showing codes again clears the reveal held by the same container.
    container.codeRevealProvider().reveal("A");
    // Showing codes again clears the reveal at once, before the save completes.
    QCoro::Task<> show = settings.setHideCodes(false);
    EXPECT_EQ(container.codeRevealProvider().value(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return show.isReady(); }));
    EXPECT_EQ(held->inner.entries().at(OsAppSettingsStore::kHideCodesKey), "0");
}

TEST(SettingsThroughContainerTest, StoredSettingsBecomeTheValueOnceLoaded) {
    test::VaultFixture fixture;
    awaitTask(fixture.store->write(OsAppSettingsStore::kHideCodesKey, "1"));
    // An unparseable clipboard value falls back to 30, while the valid hide entry is still
    // applied.
    awaitTask(fixture.store->write(OsAppSettingsStore::kClipboardClearSecondsKey, "not a number"));
    // Goes through the fixture's in-memory store, with no gate holding the load.
    SettingsNotifier& settings = fixture.container().settingsProvider();
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.loadFinished(); }));
    EXPECT_TRUE(settings.value().hideCodes);
    EXPECT_EQ(settings.value().clipboardClearSeconds, 30);
    EXPECT_TRUE(settings.value().hydrated);
}

}  // namespace
}  // namespace corvane
