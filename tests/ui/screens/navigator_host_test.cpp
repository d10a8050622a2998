#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "app/navigator.h"
#include "app/navigator_screen_host.h"
#include "app/snack_messenger.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "screen_fixture.h"
#include "screens/passwords_screen.h"
#include "screens/settings_screen.h"

namespace corvane {
namespace {

// The pages open on the frame's navigator and go back with their back buttons; their messages
// reach the bottom of the window.
TEST(NavigatorScreenHost, SettingsAndPasswordsRunOnTheFramesNavigator) {
    test::ScreenFixture f;
    QWidget window;
    window.resize(480, 800);
    auto* navigator = new Navigator(new QWidget, &window);
    navigator->resize(window.size());
    SnackMessenger messenger(&window);
    window.show();
    NavigatorScreenHost host(navigator, &messenger);

    host.push(new SettingsScreen(f.container(), host));
    ASSERT_NE(qobject_cast<SettingsScreen*>(navigator->currentPage()), nullptr);
    navigator->currentPage()->findChild<norrin::SettingsListTile*>("passwordsRow")->click();
    QPointer<QWidget> passwords = navigator->currentPage();
    ASSERT_NE(qobject_cast<PasswordsScreen*>(passwords.data()), nullptr);
    EXPECT_EQ(navigator->depth(), 3);

    // A page that is not on top is left alone.
    host.pop(navigator->findChild<SettingsScreen*>());
    EXPECT_EQ(navigator->depth(), 3);

    QTest::mouseClick(passwords->findChild<norrin::SettingsPageScaffold*>()->backButton(),
                      Qt::LeftButton);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return passwords.isNull(); }));

    host.showMessage("Encrypted export saved");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return messenger.currentText() == "Encrypted export saved"; }));
    // Nothing is left half-read when the fixture goes.
    EXPECT_TRUE(f.settingsLoaded());
    EXPECT_TRUE(f.loginsSettled());
}

}  // namespace
}  // namespace corvane
