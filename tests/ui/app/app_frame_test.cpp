/*
 * Exercises the assembled application over the fixture's fake services: the window's title and
 * first geometry, the staging of start-up work around the first painted frame, the order and
 * dropping of snack messages, lifecycle notices and the page stack. The AppFrame fixture builds
 * one CorvaneApp from the fixture's container before each test, shortens the message display time
 * and shows it. The start-settling test builds its own app instead, so it can close the vault key
 * gate before the app exists. Each signal spy is made before the wait it serves, since a
 * QSignalSpy only counts emissions after it is created.
 */
#include <gtest/gtest.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/app_window.h"
#include "app/corvane_app.h"
#include "app/navigator.h"
#include "app/snack_messenger.h"
#include "app/window_geometry.h"
#include "screens/home_screen.h"
#include "screens/passwords_screen.h"
#include "screens/settings_screen.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

// Shared set-up for most tests here: one shown app whose services are the fixture's fakes.
class AppFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fake services: the home screen must not reach the real vault or keychain.
        app = std::make_unique<CorvaneApp>(fixture.takeContainer());
        // A short display time lets a queued second message follow the first within the tests'
        // waits.
        app->messenger()->setDisplayTime(30);
        app->show();
    }
    // Declared before app, so it is built first and destroyed after the app that took its
    // container.
    test::UiFixture fixture;
    std::unique_ptr<CorvaneApp> app;
};

TEST_F(AppFrame, WindowHasTitleAndStartGeometry) {
    EXPECT_EQ(app->window()->windowTitle(), "Corvane");
    // The offscreen screen is smaller than 1280 x 720: the window takes the largest frame that
    // fits inside it (the rule itself is tested over many screens in window_geometry_test).
    const QRect available = app->window()->screen()->availableGeometry();
    // The expected frame comes from the same rule the app uses, applied to this screen's available
    // area.
    EXPECT_EQ(app->window()->geometry(), window_geometry::initial(available));
    EXPECT_TRUE(app->window()->isVisible());
    // A depth of 1 means only the home page is on the navigator's stack.
    EXPECT_EQ(app->navigator()->depth(), 1);
}

TEST_F(AppFrame, NothingSlowIsReadBeforeTheFirstFrameWhichIsAnnouncedOnce) {
    // Both spies exist before the event loop has run, so the first frame and the settling cannot
    // be missed.
    QSignalSpy firstFrame(app->window(), &AppWindow::firstFrameShown);
    QSignalSpy settled(app.get(), &CorvaneApp::startSettled);
    // Shown but not yet painted: no account list read, no window icon decoded.
    EXPECT_EQ(app->container().accountsIfCreated(), nullptr);
    EXPECT_TRUE(app->window()->windowIcon().availableSizes().isEmpty());
    ASSERT_TRUE(firstFrame.wait(2000));
    // The accounts read starts only after the first frame, so this waits rather than checks once.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->container().accountsIfCreated() != nullptr; }, 2000));
    // The window icon follows the accounts on screen.
    ASSERT_TRUE(settled.wait(2000));
    // By the time the start settles the home screen has left its loading state for the list or
    // another body.
    EXPECT_NE(app->home()->bodyState(), "loading");
    EXPECT_EQ(app->window()->windowIcon().availableSizes(),
              (QList<QSize>{QSize(128, 128), QSize(256, 256)}));
    // A forced repaint and a short wait check that neither signal is sent again after the first
    // time.
    app->window()->repaint();
    QTest::qWait(20);
    EXPECT_EQ(firstFrame.count(), 1);
    EXPECT_EQ(settled.count(), 1);
}

// A vault that keeps the home screen loading (its key not yet given) holds nothing else back for
// long: the start settles a second after the first frame all the same, once.
TEST(AppStart, SettlesWithoutTheAccountsWhenTheyTakeLong) {
    test::UiFixture fixture;
    VaultContents contents;
    contents.accounts = {test::totpAccount("a1", "GitHub")};
    fixture.seed(contents);
    // With the gate closed the vault never gets its key, so the home screen stays in "loading".
    fixture.vaultKeyGate.close();
    CorvaneApp app(fixture.takeContainer());
    QSignalSpy firstFrame(app.window(), &AppWindow::firstFrameShown);
    QSignalSpy settled(&app, &CorvaneApp::startSettled);
    app.show();
    ASSERT_TRUE(firstFrame.wait(2000));
    // 300 waited after the first frame is well short of the settling delay, so nothing has settled
    // yet.
    QTest::qWait(300);
    EXPECT_EQ(settled.count(), 0);
    ASSERT_TRUE(settled.wait(3000));
    EXPECT_EQ(app.home()->bodyState(), "loading");
    // The icon is set at settling even though the accounts it follows have not arrived.
    EXPECT_FALSE(app.window()->windowIcon().availableSizes().isEmpty());
    // Opening the gate lets the list load; the count staying at 1 shows the late accounts do not
    // settle the start again.
    fixture.vaultKeyGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.home()->bodyState() == "list"; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(settled.count(), 1);
}

TEST_F(AppFrame, MessagesAskedForInOneFrameAppearInOrder) {
    QSignalSpy shown(app->messenger(), &SnackMessenger::messageShown);
    showSnack("first");
    showSnack("second");
    // Both requests are queued; neither is shown until control returns to the event loop.
    EXPECT_EQ(shown.count(), 0);  // nothing before the current frame ends
    ASSERT_TRUE(shown.wait(1000));
    EXPECT_EQ(shown.at(0).at(0).toString(), "first");
    EXPECT_EQ(app->messenger()->currentText(), "first");
    // The second message appears only after the first has had its display time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 2; }, 2000));
    EXPECT_EQ(shown.at(1).at(0).toString(), "second");
}

TEST_F(AppFrame, MessageWhileClosingIsDroppedQuietly) {
    QSignalSpy shown(app->messenger(), &SnackMessenger::messageShown);
    // Closing the window ends the app's registration, so CorvaneApp::instance() becomes null and
    // the message has nowhere to go.
    app->window()->close();
    showSnack("too late");
    QTest::qWait(50);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(CorvaneApp::instance(), nullptr);
}

TEST_F(AppFrame, MessageAfterTheAppIsGoneIsDroppedQuietly) {
    // Destroying the app leaves showSnack with no instance to reach.
    app.reset();
    showSnack("nobody home");  // must not crash
    QTest::qWait(10);
}

TEST_F(AppFrame, LifecycleNoticesReachTheHookPoint) {
    QSignalSpy notices(app.get(), &CorvaneApp::lifecycleNotice);
    app->lifecycle()->report(AppLifecycleState::inactive);
    // A repeated state is deduplicated, so three reports give two notices.
    app->lifecycle()->report(AppLifecycleState::inactive);  // repeated: sent once
    app->lifecycle()->report(AppLifecycleState::resumed);
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.at(0).at(0).value<AppLifecycleState>(), AppLifecycleState::inactive);
    EXPECT_EQ(notices.at(1).at(0).value<AppLifecycleState>(), AppLifecycleState::resumed);
    // Minimising the window produces the third notice through the window's own state change, with
    // no report from the test.
    app->window()->showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices.count() == 3; }, 1000));
    EXPECT_STREQ(lifecycleName(app->lifecycle()->state()), "hidden");
}

TEST_F(AppFrame, PushedPagesStackAboveHome) {
    auto* page = new QWidget;
    app->navigator()->push(page);
    EXPECT_EQ(app->navigator()->currentPage(), page);
    // Navigator::of finds the navigator from a page that was pushed onto it.
    EXPECT_EQ(Navigator::of(page), app->navigator());
    app->navigator()->pop();
    EXPECT_EQ(app->navigator()->depth(), 1);
    // Popping at depth 1 is ignored: home is never removed.
    app->navigator()->pop();  // home stays
    EXPECT_EQ(app->navigator()->depth(), 1);
}

TEST_F(AppFrame, HomeButtonsOpenThePasswordsAndSettingsPages) {
    // Returns the first tool button in the window with that accessible name, or null when none has
    // it.
    const auto homeButton = [&](const QString& name) -> QToolButton* {
        for (QToolButton* button : app->window()->findChildren<QToolButton*>()) {
            if (button->accessibleName() == name) {
                return button;
            }
        }
        return nullptr;
    };
    QToolButton* passwords = homeButton("Passwords");
    QToolButton* settings = homeButton("Settings");
    ASSERT_NE(passwords, nullptr);
    ASSERT_NE(settings, nullptr);
    passwords->click();
    EXPECT_NE(qobject_cast<PasswordsScreen*>(app->navigator()->currentPage()), nullptr);
    // Back to home first, since the settings button was found on the home page.
    app->navigator()->pop();
    settings->click();
    EXPECT_NE(qobject_cast<SettingsScreen*>(app->navigator()->currentPage()), nullptr);
}

}  // namespace
}  // namespace corvane
