/*
 * Tests the app lock from its parts up: AppLockController with a scripted unlocker,
 * LocalAuthUnlocker over a fake device authenticator, then the whole app, where lifecycle reports
 * lock it and the overlay must cover the pages until an unlock succeeds. AppLockTest::start stores
 * the lock-on-background setting before the app is built, starts the hooks and waits for settings
 * to hydrate, because locking depends on that setting. pressUnlock clicks the overlay's button and
 * waits for unlockFinished, and covered checks visibility, geometry, stacking and disabled pages
 * together.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/app_lock.h"
#include "app/app_lock_controller.h"
#include "app/app_unlocker.h"
#include "app/app_window.h"
#include "app/corvane_app.h"
#include "app/lock_overlay.h"
#include "app/navigator.h"
#include "app/snack_messenger.h"
#include "await_task.h"
#include "gate.h"
#include "state/logins_notifier.h"
#include "state/settings_notifier.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

// An unlocker that answers from a list and counts the questions.
class ScriptedUnlocker final : public AppUnlocker {
  public:
    explicit ScriptedUnlocker(bool answer) : answer_(answer) {}
    // Counts every call and answers with the single value given at construction, finishing without
    // suspending.
    QCoro::Task<bool> unlock() override {
        ++asked;
        co_return answer_;
    }
    // Public so a test can read it through the raw pointer it kept after handing the unlocker to
    // the controller.
    int asked = 0;

  private:
    bool answer_;
};

TEST(AppLockController, LocksOnlyWhenAskedAndUnlocksOnlyOnYes) {
    // The raw pointer stays valid for as long as the controller that owns the unlocker lives.
    auto* refusing = new ScriptedUnlocker(false);
    AppLockController controller{std::unique_ptr<AppUnlocker>(refusing)};
    EXPECT_FALSE(controller.locked());
    // An unlocked controller answers true without consulting the unlocker, so the count stays 0.
    EXPECT_TRUE(test::awaitTask(controller.requestUnlock()));  // not locked: yes, nobody asked
    EXPECT_EQ(refusing->asked, 0);
    // Only a true background report locks; false neither locks nor unlocks.
    controller.onBackground(false);
    EXPECT_FALSE(controller.locked());
    controller.onBackground(true);
    EXPECT_TRUE(controller.locked());
    controller.onBackground(false);  // never unlocks
    EXPECT_TRUE(controller.locked());
    // A locked controller asks the unlocker once and stays locked when it refuses.
    EXPECT_FALSE(test::awaitTask(controller.requestUnlock()));
    EXPECT_TRUE(controller.locked());
    EXPECT_EQ(refusing->asked, 1);
}

TEST(LocalAuthUnlocker, AsksTheDeviceWithTheReasonAndNeedsSupport) {
    struct Case {
        bool supported;
        bool answer;
        bool unlocked;
        int prompts;
    } cases[] = {{true, true, true, 1}, {true, false, false, 1}, {false, true, false, 0}};
    for (const Case& c : cases) {
        FakeDeviceAuthenticator device(c.supported, c.answer);
        LocalAuthUnlocker unlocker(device);
        EXPECT_EQ(test::awaitTask(unlocker.unlock()), c.unlocked);
        ASSERT_EQ(device.reasons().size(), c.prompts);
        if (c.prompts > 0) {
            EXPECT_EQ(device.reasons().first(), "Unlock your Corvane codes");
        }
    }
}

class AppLockTest : public ::testing::Test {
  protected:
    void start(bool lockOnBackground) {
        // Stored before the app is built so the settings read at hydration find it.
        fixture.storeSetting("corvane.settings.lock_on_background", lockOnBackground ? "1" : "0");
        app = std::make_unique<CorvaneApp>(fixture.takeContainer());
        app->messenger()->setDisplayTime(30);
        app->show();
        app->startHooks();
        // Lifecycle reports before hydration could be judged without the lock setting, so tests
        // wait for it first.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app->container().settingsProvider().value().hydrated; }, 5000));
    }
    AppLock& lock() { return app->lock(); }
    void pressUnlock() {
        QSignalSpy finished(&lock(), &AppLock::unlockFinished);
        QTest::mouseClick(lock().overlay()->unlockButton(), Qt::LeftButton);
        // The count check covers an unlock that finished during the click itself, before wait
        // could begin listening.
        ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
    }
    // True when the overlay covers the whole window above everything and the pages below
    // take no input.
    bool covered() {
        LockOverlay* overlay = lock().overlay();
        // childAt gives the topmost widget at that point, so this checks that the overlay is
        // stacked above the pages.
        QWidget* corner = app->window()->childAt(QPoint(5, 5));
        return overlay->isVisible() && overlay->geometry() == app->window()->rect() &&
               !app->navigator()->isEnabled() &&
               (corner == overlay || overlay->isAncestorOf(corner));
    }

    test::UiFixture fixture;
    std::unique_ptr<CorvaneApp> app;
};

TEST_F(AppLockTest, LockOnBackgroundOffNeverLocks) {
    start(false);
    for (AppLifecycleState state : {AppLifecycleState::inactive, AppLifecycleState::hidden,
                                    AppLifecycleState::paused, AppLifecycleState::resumed}) {
        // Every state, including the backgrounded ones, is reported, and none shows the overlay
        // when the setting is off.
        app->lifecycle()->report(state);
        EXPECT_FALSE(lock().overlayShown()) << lifecycleName(state);
    }
    EXPECT_FALSE(lock().controller().locked());
}

TEST_F(AppLockTest, OverlayCoversPushedPagesUntilAnUnlockSucceeds) {
    start(true);
    // A pushed page lets the test check that the same page returns after the unlock.
    auto* page = new QWidget;
    app->navigator()->push(page);
    // Going hidden and coming back is what locks the app.
    app->lifecycle()->report(AppLifecycleState::hidden);
    app->lifecycle()->report(AppLifecycleState::resumed);
    EXPECT_TRUE(lock().controller().locked());
    EXPECT_TRUE(covered());
    QSignalSpy messages(app->messenger(), &SnackMessenger::messageShown);

    // A refused authentication leaves everything as it was, without a message.
    fixture.authenticator->setAnswer(false);
    pressUnlock();
    EXPECT_TRUE(covered());
    // So does a device without authentication.
    fixture.authenticator->setSupported(false);
    pressUnlock();
    EXPECT_TRUE(covered());
    // A short wait lets any deferred message arrive before checking that none was shown.
    QTest::qWait(30);
    EXPECT_EQ(messages.count(), 0);

    fixture.authenticator->setSupported(true);
    fixture.authenticator->setAnswer(true);
    pressUnlock();
    EXPECT_FALSE(lock().overlayShown());
    EXPECT_FALSE(lock().controller().locked());
    EXPECT_TRUE(app->navigator()->isEnabled());
    EXPECT_EQ(app->navigator()->currentPage(), page);  // the same page is shown again
    EXPECT_EQ(fixture.authenticator->reasons().last(), "Unlock your Corvane codes");
}

// An unlock while the vault is still opening keeps the overlay until the logins have loaded and
// gone to the autofill; only then does the overlay go and the unlock report its end.
TEST_F(AppLockTest, UnlockWhileTheVaultOpensWaitsForTheLogins) {
    VaultContents stored;
    stored.accounts.push_back(test::totpAccount("a1", "Example"));
    fixture.seed(stored);
    // The closed gate keeps the vault waiting for its key, so the logins stay loading.
    fixture.vaultKeyGate.close();
    start(true);
    app->lifecycle()->report(AppLifecycleState::hidden);
    app->lifecycle()->report(AppLifecycleState::resumed);
    ASSERT_TRUE(lock().controller().locked());
    ASSERT_TRUE(app->container().loginsProvider().value().isLoading());

    QSignalSpy finished(&lock(), &AppLock::unlockFinished);
    QTest::mouseClick(lock().overlay()->unlockButton(), Qt::LeftButton);
    // The controller unlocks as soon as authentication succeeds, while the overlay and the
    // finished signal still wait for the logins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock().controller().locked(); }, 5000));
    QTest::qWait(20);
    EXPECT_TRUE(lock().overlayShown());
    EXPECT_EQ(finished.count(), 0);

    // Once the key arrives the logins load, and only then does the unlock finish with true and the
    // overlay go.
    fixture.vaultKeyGate.open();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_FALSE(app->container().loginsProvider().value().isLoading());
    EXPECT_FALSE(lock().overlayShown());
}

// The desktop's authentication prompt takes the focus from the window: while a prompt the
// program asked for is open, that is not the user leaving, and the program does not lock.
TEST_F(AppLockTest, TheProgramsOwnPromptDoesNotLockIt) {
    Gate prompt;
    // The fake authenticator holds its answer until the gate opens, keeping the prompt open across
    // the lifecycle reports below.
    fixture.authenticator->beforeAnswer = [&prompt]() -> QCoro::Task<> { co_await prompt.wait(); };
    start(true);
    // The prompt is started but not awaited, so it is still pending while the window loses focus.
    QCoro::Task<bool> asking =
        app->container().deviceAuthenticator().authenticate("Approve sign-in");
    app->lifecycle()->report(AppLifecycleState::inactive);
    app->lifecycle()->report(AppLifecycleState::hidden);
    EXPECT_FALSE(lock().controller().locked());
    prompt.open();
    // Awaiting after the gate opens completes the prompt with the fake's answer.
    EXPECT_TRUE(test::awaitTask(std::move(asking)));
    // Once the prompt is gone, leaving the window locks as before.
    app->lifecycle()->report(AppLifecycleState::resumed);
    app->lifecycle()->report(AppLifecycleState::hidden);
    EXPECT_TRUE(lock().controller().locked());
}

TEST_F(AppLockTest, MinimisingTheWindowLocksAndKeysDoNotReachThePagesBelow) {
    start(true);
    // Minimising reports the lifecycle change asynchronously, so the lock is waited for.
    app->window()->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock().controller().locked(); }, 2000));
    app->window()->showNormal();
    app->lifecycle()->report(AppLifecycleState::resumed);
    EXPECT_TRUE(covered());
    // No focus at all is accepted, but any focused widget must be the overlay or inside it, so
    // keys cannot reach the pages.
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr) {
        EXPECT_TRUE(focused == lock().overlay() || lock().overlay()->isAncestorOf(focused));
    }
}

TEST_F(AppLockTest, UnlockedAppAnswersYesWithoutAsking) {
    start(true);
    EXPECT_TRUE(test::awaitTask(lock().controller().requestUnlock()));
    // No reason was recorded, which shows the device was never asked.
    EXPECT_TRUE(fixture.authenticator->reasons().isEmpty());
}

}  // namespace
}  // namespace corvane
