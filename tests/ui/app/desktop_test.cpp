/*
 * Drives the whole app from the keyboard at desktop window sizes: Tab order and visible focus on
 * every page, shortcuts and their silence under the lock overlay, content width, the scan dock,
 * the vault error panel, the lock setting's dependence on device authentication, and the start-up
 * accounts read. The Desktop fixture turns reduced motion on, seeds the vault, builds and
 * activates the window, then waits until home, settings and logins have all loaded. walkWithTab
 * checks a page's focus chain; startWith reports what home shows so runs can be compared.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <map>
#include <set>

#include "app/app_lock.h"
#include "app/app_window.h"
#include "app/corvane_app.h"
#include "app/lock_overlay.h"
#include "app/navigator.h"
#include "app/snack_messenger.h"
#include "app/window_geometry.h"
#include "norrin_ui/focus_ring.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_switch_tile.h"
#include "screens/account_card.h"
#include "screens/add_account_screen.h"
#include "screens/home_screen.h"
#include "screens/login_editor_screen.h"
#include "screens/passwords_screen.h"
#include "screens/scan_jewel_dock.h"
#include "screens/screen_host.h"
#include "screens/settings_screen.h"
#include "screens/vault_list.h"
#include "state/accounts_notifier.h"
#include "state/logins_notifier.h"
#include "state/settings_notifier.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

// Each login gets the same username; only id, title and password vary.
LoginItem login(std::string id, std::string title, std::string password) {
    LoginItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.username = "ada@example.com";
    item.password = std::move(password);
    return item;
}

// Two accounts and two logins; "Bank" and "Shop" are the titles later copy checks rely on.
VaultContents twoOfEach() {
    VaultContents contents;
    contents.accounts = {test::totpAccount("a1", "GitHub"), test::totpAccount("a2", "Mail")};
    contents.logins = {login("l1", "Bank", "hunter2-bank"), login("l2", "Shop", "s3cret-shop")};
    return contents;
}

class Desktop : public ::testing::Test {
  public:
    // MotionPreference is one process-wide instance, so TearDown turns reduced motion back off for
    // tests that follow.
    void SetUp() override { norrin::MotionPreference::instance().setReduceMotion(true); }
    void TearDown() override { norrin::MotionPreference::instance().setReduceMotion(false); }

    void start(const VaultContents& contents, QSize size = {1280, 720}, bool hideCodes = false) {
        fixture.seed(contents);
        fixture.storeSetting("corvane.settings.hide_codes", hideCodes ? "1" : "0");
        app = std::make_unique<CorvaneApp>(fixture.takeContainer());
        app->messenger()->setDisplayTime(30);
        app->show();
        // Resized after show so the window takes this size rather than its start geometry.
        app->window()->resize(size);
        app->startHooks();
        // An active window is needed for key clicks and focus changes to take effect.
        app->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The logins too: the start-up's autofill sync waits for them, and a test that
                // ended first would leave that wait behind.
                return app->home()->bodyState() != "loading" &&
                       app->container().settingsProvider().value().hydrated &&
                       !app->container().loginsProvider().value().isLoading();
            },
            5000));
    }
    QWidget* page() const { return app->navigator()->currentPage(); }
    // Processing events after the click lets handlers the key posted run before the test checks
    // their effect.
    void key(QWidget* to, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(to, k, modifiers);
        QCoreApplication::processEvents();
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // Takes the front of the visible cards, so the list must not be empty.
    AccountCard* firstCard() { return app->home()->vaultList()->visibleCards().front(); }
    // A control on the first card, focused as from the keyboard.
    QWidget* focusFirstCard() {
        // Builds the card's controls first so findChild has a button to return.
        firstCard()->buildControls();
        auto* button = firstCard()->findChild<QAbstractButton*>();
        // Tab as the reason makes the focus look as if it came from the keyboard.
        button->setFocus(Qt::TabFocusReason);
        return button;
    }
    template <typename T>
    T* waitForPage() {
        // Polls the top page until it casts to T, returning null after 3000 without a match;
        // callers assert on the result.
        T* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = qobject_cast<T*>(page())) != nullptr; }, 3000)) {
            return nullptr;
        }
        return found;
    }
    // The window's pixels around `widget`, as far out as the focus ring reaches.
    QImage around(QWidget* widget) {
        // Gap plus ring width plus one spare pixel, so the grab takes in the whole ring.
        const int reach = norrin::FocusRing::kGap + norrin::FocusRing::kWidth + 1;
        // The widget's rectangle in window coordinates, which grab expects.
        const QRect box(widget->mapTo(app->window(), QPoint(0, 0)), widget->size());
        return app->window()->grab(box.adjusted(-reach, -reach, reach, reach)).toImage();
    }

    test::UiFixture fixture;
    std::unique_ptr<CorvaneApp> app;
};

// Walks the page on top with Tab from its first control until focus comes back round, and
// checks that every control that can take focus was reached, in an order that never jumps back
// up the page, and that each paints differently while focused.
void walkWithTab(Desktop& test, QWidget* window, QWidget* page, const char* name) {
    // Focusable means taking Tab focus, visible, enabled and of non-zero size; hidden or empty
    // widgets are not expected in the chain.
    std::vector<QWidget*> focusable;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() &&
            w->width() > 0 && w->height() > 0) {
            focusable.push_back(w);
        }
    }
    ASSERT_FALSE(focusable.empty()) << name;
    // Starting from the page itself makes the first Tab land on the page's first control.
    page->setFocus(Qt::OtherFocusReason);
    std::vector<QWidget*> order;
    std::map<QWidget*, QImage> focusedLook;
    // The 200-step cap ends a chain that never comes back to its first control.
    for (int step = 0; step < 200; ++step) {
        // With nothing focused the Tab goes to the window, so the walk can still begin.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                        Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr) << name;
        if (!page->isAncestorOf(now)) {
            continue;  // the window's other layers (none are focusable while hidden)
        }
        // Reaching the first control again means the chain has closed, which ends the walk.
        if (!order.empty() && now == order.front()) {
            break;
        }
        // A control met twice before the chain closes means the cycle skips the rest of the page.
        ASSERT_TRUE(focusedLook.find(now) == focusedLook.end())
            << name << ": focus came back to " << now->metaObject()->className() << " early";
        order.push_back(now);
        // Grabbed while focused, to compare with the same spot after focus is cleared.
        focusedLook[now] = test.around(now);
    }
    for (QWidget* w : order) {
        // Icon buttons without text must carry a tooltip to say what they do.
        if (auto* icon = qobject_cast<QToolButton*>(w); icon != nullptr && icon->text().isEmpty()) {
            EXPECT_FALSE(icon->toolTip().isEmpty())
                << name << ": icon button " << icon->accessibleName().toStdString()
                << " has no tooltip";
        }
    }
    std::set<QWidget*> reached(order.begin(), order.end());
    // Every control found focusable must appear in the walk.
    for (QWidget* w : focusable) {
        EXPECT_TRUE(reached.count(w) == 1)
            << name << ": Tab never reaches " << w->metaObject()->className() << " "
            << w->objectName().toStdString() << " " << w->accessibleName().toStdString();
    }
    // Reading order: never back up by more than a row of a card.
    for (std::size_t i = 1; i < order.size(); ++i) {
        // With a start at y 400, a next control at y 330 passes and one at y 310 fails the 80
        // pixel allowance.
        const int before = order[i - 1]->mapTo(window, QPoint(0, 0)).y();
        const int after = order[i]->mapTo(window, QPoint(0, 0)).y();
        EXPECT_GE(after, before - 80)
            << name << ": Tab jumps up from " << order[i - 1]->metaObject()->className() << " to "
            << order[i]->metaObject()->className();
    }
    // Focus is cleared and each control regrabbed; an unchanged image means focus was not shown on
    // it.
    QApplication::focusWidget()->clearFocus();
    QCoreApplication::processEvents();
    for (QWidget* w : order) {
        EXPECT_NE(test.around(w), focusedLook[w])
            << name << ": focus does not show on " << w->metaObject()->className() << " "
            << w->accessibleName().toStdString();
    }
}

TEST_F(Desktop, EveryPageCanBeWalkedWithTabAndShowsWhereTheFocusIs) {
    // A 1700-tall window with codes hidden; the home body must reach its list before the walk.
    start(twoOfEach(), {1280, 1700}, /*hideCodes=*/true);
    ASSERT_EQ(app->home()->bodyState(), "list");
    walkWithTab(*this, app->window(), page(), "home");

    const struct {
        const char* name;
        std::function<void()> open;
    } pages[] = {
        {"passwords", [&] { app->home()->findChild<QToolButton*>("passwordsButton")->click(); }},
        {"settings", [&] { app->home()->findChild<QToolButton*>("settingsButton")->click(); }},
        {"add account", [&] { app->home()->findChild<QToolButton*>("addAccountButton")->click(); }},
        {"login editor",
         [&] {
             app->home()->findChild<QToolButton*>("passwordsButton")->click();
             waitForPage<PasswordsScreen>()->findChild<QToolButton*>("addPasswordButton")->click();
         }},
    };
    for (const auto& p : pages) {
        // Each page is opened from home, where its button lives, so the stack is emptied first.
        app->navigator()->popToHome();
        p.open();
        QTest::qWait(30);
        // A depth above 1 confirms the page really opened before it is walked.
        ASSERT_GT(app->navigator()->depth(), 1) << p.name;
        walkWithTab(*this, app->window(), page(), p.name);
    }
}

TEST_F(Desktop, EmptyHomeCanBeWalkedWithTab) {
    start(VaultContents{});
    ASSERT_EQ(app->home()->bodyState(), "empty");
    walkWithTab(*this, app->window(), page(), "empty home");
}

TEST_F(Desktop, SearchOpensFromTheKeyboardAndEscapeClosesIt) {
    start(twoOfEach());
    VaultList* list = app->home()->vaultList();
    // Ctrl+F on a card opens the search and moves focus into its field.
    key(focusFirstCard(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(list->isSearchOpen());
    EXPECT_EQ(focused(), list->searchField());
    key(focused(), Qt::Key_Escape);
    EXPECT_FALSE(list->isSearchOpen());
    // Waits out the search's slide animation before the next step uses the list again.
    QTest::qWait(VaultList::kSearchSlideMs + 50);

    // Typing on the list starts a search with what was typed.
    QWidget* card = focusFirstCard();
    // A printable key on a card opens the search with that character already typed.
    QTest::keyClicks(card, "m");
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->isSearchOpen());
    EXPECT_EQ(list->searchField()->text(), "m");
    EXPECT_EQ(list->searchText(), "m");
    EXPECT_EQ(focused(), list->searchField());
    QTest::keyClicks(focused(), "ail");
    EXPECT_EQ(list->searchText(), "mail");
    // Only the card issued by "Mail" matches "mail", so the match ignores case.
    ASSERT_EQ(list->visibleCards().size(), 1u);
    EXPECT_EQ(list->visibleCards().front()->account().issuer, "Mail");
    // Escape closes the search and clears its text, without leaving the home page.
    key(focused(), Qt::Key_Escape);
    EXPECT_FALSE(list->isSearchOpen());
    EXPECT_EQ(list->searchText(), "");
    EXPECT_EQ(app->navigator()->depth(), 1);  // Escape on home closed the search, nothing else
}

TEST_F(Desktop, EscapeAndAltLeftGoBackFromEveryPage) {
    start(twoOfEach());
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } backKeys[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Left, Qt::AltModifier}};
    const char* buttons[] = {"passwordsButton", "settingsButton", "addAccountButton"};
    for (const auto& back : backKeys) {
        for (const char* button : buttons) {
            app->home()->findChild<QToolButton*>(button)->click();
            QTest::qWait(10);
            ASSERT_EQ(app->navigator()->depth(), 2) << button;
            // The key goes to the focused widget when it is inside the page, else to the page
            // itself, so the page's handlers receive it.
            QWidget* target =
                focused() != nullptr && page()->isAncestorOf(focused()) ? focused() : page();
            key(target, back.key, back.modifiers);
            EXPECT_TRUE(QTest::qWaitFor([&] { return app->navigator()->depth() == 1; }, 1000))
                << button << " " << back.key;
        }
    }
}

TEST_F(Desktop, CtrlNAddsOnHomeAndOnPasswords) {
    start(twoOfEach());
    // Ctrl+N on a home card opens the add-account page.
    key(focusFirstCard(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_NE(waitForPage<AddAccountScreen>(), nullptr);
    app->navigator()->popToHome();
    app->home()->findChild<QToolButton*>("passwordsButton")->click();
    auto* passwords = waitForPage<PasswordsScreen>();
    ASSERT_NE(passwords, nullptr);
    // On the passwords page the same shortcut, sent to a login tile, opens the login editor
    // instead.
    key(passwords->findChild<norrin::SettingsListTile*>("loginTile"), Qt::Key_N,
        Qt::ControlModifier);
    EXPECT_NE(waitForPage<LoginEditorScreen>(), nullptr);
}

TEST_F(Desktop, EnterSavesTheAddAccountFormAndSecretsShowInCapitals) {
    start(twoOfEach());
    app->home()->findChild<QToolButton*>("addAccountButton")->click();
    auto* screen = waitForPage<AddAccountScreen>();
    ASSERT_NE(screen, nullptr);
    QTest::keyClicks(screen->findChild<QLineEdit*>("issuerField"), "Example");
    QTest::keyClicks(screen->findChild<QLineEdit*>("labelField"), "ada");
    auto* secret = screen->findChild<QLineEdit*>("secretField");
    // The field shows the typed secret in capitals with spaces and dash kept: "jbsw y3dp-ehpk"
    // appears as "JBSW Y3DP-EHPK".
    QTest::keyClicks(secret, "jbsw y3dp-ehpk");
    EXPECT_EQ(secret->text(), "JBSW Y3DP-EHPK");
    secret->setFocus(Qt::TabFocusReason);
    // Return in the last field saves the form.
    key(secret, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto* accounts = app->container().accountsProvider().value().valueOrNull();
            return accounts != nullptr && accounts->size() == 3;
        },
        5000));
    // The stored secret drops the spaces and the dash: "JBSWY3DPEHPK".
    EXPECT_EQ(app->container().accountsProvider().value().value().back().secret, "JBSWY3DPEHPK");
}

TEST_F(Desktop, CtrlCCopiesTheFocusedCodeOrPasswordWithTheTimedClear) {
    start(twoOfEach());
    QSignalSpy messages(app->messenger(), &SnackMessenger::messageShown);
    AccountCard* card = firstCard();
    key(focusFirstCard(), Qt::Key_C, Qt::ControlModifier);
    // The clipboard gets the card's code with its spaces removed, marked as secret.
    EXPECT_EQ(fixture.clipboard->text(), card->codeText().remove(' '));
    EXPECT_TRUE(fixture.clipboard->isMarkedSecret());
    // The count check covers a message already shown before the wait begins.
    ASSERT_TRUE(messages.count() > 0 || messages.wait(1000));
    EXPECT_EQ(messages.last().at(0).toString(), "Code copied · clears in 30 seconds");

    app->home()->findChild<QToolButton*>("passwordsButton")->click();
    auto* passwords = waitForPage<PasswordsScreen>();
    ASSERT_NE(passwords, nullptr);
    auto* tile = passwords->findChild<norrin::SettingsListTile*>("loginTile");
    tile->setFocus(Qt::TabFocusReason);
    key(tile, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(fixture.clipboard->text(), "hunter2-bank");  // "Bank" is listed first
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return messages.last().at(0).toString() == "Password copied"; }, 1000));
}

TEST_F(Desktop, NoShortcutActsUnderTheLockOverlay) {
    // Stored before start, which stores only the hide-codes setting itself.
    fixture.storeSetting("corvane.settings.lock_on_background", "1");
    start(twoOfEach(), {1280, 720}, /*hideCodes=*/true);
    QWidget* card = focusFirstCard();
    // Hidden then resumed locks the app and shows the overlay.
    app->lifecycle()->report(AppLifecycleState::hidden);
    app->lifecycle()->report(AppLifecycleState::resumed);
    ASSERT_TRUE(app->lock().overlayShown());
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_C, Qt::ControlModifier}, {Qt::Key_F, Qt::ControlModifier},
                {Qt::Key_N, Qt::ControlModifier}, {Qt::Key_M, Qt::NoModifier},
                {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Left, Qt::AltModifier}};
    // Each key is sent to a card, the home page and the window, so no layer below the overlay acts
    // on it.
    const QList<QWidget*> targets = {card, app->home(), app->window()};
    for (QWidget* target : targets) {
        for (const auto& k : keys) {
            key(target, k.key, k.modifiers);
        }
    }
    QTest::qWait(30);
    // An empty clipboard shows no code was copied, whether shown or hidden.
    EXPECT_EQ(fixture.clipboard->text(), "");  // no code, hidden or not, was copied
    EXPECT_EQ(app->navigator()->depth(), 1);
    EXPECT_FALSE(app->home()->vaultList()->isSearchOpen());
    EXPECT_TRUE(app->lock().overlayShown());

    // The same keys act once the app is unlocked.
    QTest::mouseClick(app->lock().overlay()->unlockButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->lock().overlayShown(); }, 3000));
    // The same Ctrl+C that did nothing under the overlay now copies.
    key(focusFirstCard(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(fixture.clipboard->text().isEmpty());
}

TEST_F(Desktop, ContentKeepsAComfortableWidthOnWideWindows) {
    // In a 2400-wide window each card stays at most 760 wide and centred within 12 pixels of 1200,
    // half the width.
    start(twoOfEach(), {2400, 900});
    for (AccountCard* card : app->home()->vaultList()->visibleCards()) {
        EXPECT_LE(card->width(), 760);
        const int centre = card->mapTo(app->window(), card->rect().center()).x();
        EXPECT_NEAR(centre, 1200, 12);
    }
    // At the minimum size every card must lie wholly inside the window horizontally.
    app->window()->resize(window_geometry::kMinimum);
    QCoreApplication::processEvents();
    for (AccountCard* card : app->home()->vaultList()->visibleCards()) {
        EXPECT_GE(card->mapTo(app->window(), QPoint(0, 0)).x(), 0);
        EXPECT_LE(card->mapTo(app->window(), QPoint(card->width(), 0)).x(),
                  window_geometry::kMinimum.width());
    }
}

TEST_F(Desktop, ScanDockTurnsWhileItLeadsSomewhereAndADisabledOneIsStillAndSaysWhy) {
    start(twoOfEach());
    ScanJewelDock* dock = app->home()->scanDock();
    // Enabled because the dock opens scan-to-sign-in.
    ASSERT_TRUE(dock->isEnabled());  // it opens scan-to-sign-in
    // Motion is allowed again here so the dock can spin.
    norrin::MotionPreference::instance().setReduceMotion(false);
    QTest::qWait(20);
    EXPECT_TRUE(dock->isSpinning());
    EXPECT_EQ(dock->toolTip(), "Scan to sign-in");
    // Disabling stops the spin and changes the tooltip to say the feature is unavailable.
    dock->setEnabled(false);
    EXPECT_FALSE(dock->isSpinning());
    EXPECT_EQ(dock->toolTip(), "Scan to sign-in is not available yet");
}

// The vault error panel shows its whole text at the smallest window and at the usual one.
class VaultErrorPanel : public ::testing::Test {
  protected:
    // Builds the services by hand with a vault factory that throws the given text, so the home
    // screen lands in its error state.
    std::unique_ptr<CorvaneApp> start(const std::string& error) {
        PlatformServices services;
        services.clock = fixture.time;
        services.scheduler = fixture.time;
        services.secureStore = fixture.settingsStore;
        services.vaultFactory = [error]() -> QCoro::Task<std::shared_ptr<EncryptedVault>> {
            throw StateError(error);
            // Never reached; the co_return makes the lambda a coroutine so it can produce the task
            // type.
            co_return std::shared_ptr<EncryptedVault>();
        };
        services.clipboard = fixture.clipboard;
        services.deviceAuthenticator = fixture.authenticator;
        services.fileDialogs = std::make_shared<FakeFileDialogs>();
        auto app = std::make_unique<CorvaneApp>(std::make_unique<ProviderContainer>(services));
        app->show();
        return app;
    }
    test::UiFixture fixture;
};

TEST_F(VaultErrorPanel, NoTextIsClippedAtTheMinimumSizeOrAt1280x720) {
    // One short and one long error, so both a single line and a wrapped text are checked.
    const std::string errors[] = {
        "Vault locked",
        "Encrypted vault exists but its OS-protected key is unavailable, and the keyring "
        "refused the request because it is locked by another session of this user"};
    for (const std::string& error : errors) {
        auto app = start(error);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->home()->bodyState() == "error"; }, 5000));
        auto* text = app->home()->findChild<QLabel*>("vaultErrorText");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->text().endsWith("No plaintext fallback was used."));
        EXPECT_TRUE(text->text().contains(QString::fromStdString(error)));
        for (const QSize size : {window_geometry::kMinimum, QSize(1280, 720)}) {
            app->window()->resize(size);
            QTest::qWait(20);
            const QRect onScreen(text->mapTo(app->home(), QPoint(0, 0)), text->size());
            // A label at least as tall as its text needs at its width has cut no wrapped lines.
            EXPECT_GE(text->height(), text->heightForWidth(text->width()))
                << size.width() << "x" << size.height() << " " << error;
            // The panel must start inside the home page and not run past its right edge.
            EXPECT_GE(onScreen.top(), 0);
            EXPECT_LE(onScreen.right(), app->home()->width());
            // Above the scan dock, which stands over the bottom of the page.
            EXPECT_LE(onScreen.bottom(), app->home()->scanDock()->y())
                << size.width() << "x" << size.height() << " " << error;
        }
    }
}

// Device authentication decides whether the lock can be turned on, and the overlay says how
// to get past a lock that nobody can unlock.
TEST_F(Desktop, LockNeedsDeviceAuthentication) {
    const struct {
        bool supported;
        bool lockOn;
        bool switchEnabled;
        bool reasonShown;
    } cases[] = {
        {true, false, true, false}, {false, false, false, true}, {false, true, true, true}};
    for (const auto& c : cases) {
        // Each case builds its own fixture and app, so its authenticator support and setting apply
        // from the start.
        test::UiFixture local;
        local.authenticator->setSupported(c.supported);
        local.storeSetting("corvane.settings.lock_on_background", c.lockOn ? "1" : "0");
        CorvaneApp localApp(local.takeContainer());
        localApp.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return localApp.container().settingsProvider().value().hydrated; }, 5000));
        // The settings screen is pushed directly through the screen host rather than from the home
        // button.
        auto* settings = new SettingsScreen(localApp.container(), localApp.screenHost());
        localApp.screenHost().push(settings);
        QTest::qWait(20);
        norrin::SettingsSwitchTile* lockSwitch = nullptr;
        for (auto* tile : settings->findChildren<norrin::SettingsSwitchTile*>()) {
            // Found by title; when several tiles match, the last one wins.
            if (tile->title() == "Lock when app leaves foreground") {
                lockSwitch = tile;
            }
        }
        ASSERT_NE(lockSwitch, nullptr);
        EXPECT_EQ(lockSwitch->isEnabled(), c.switchEnabled) << c.supported << c.lockOn;
        auto* reason = settings->findChild<QLabel*>("lockUnavailableLine");
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(reason->isVisible(), c.reasonShown) << c.supported << c.lockOn;
        EXPECT_EQ(reason->text(), SettingsScreen::kLockUnavailable);

        // With the lock on, the app is locked and the overlay line must be shown just when
        // authentication is unsupported.
        if (c.lockOn) {
            localApp.lifecycle()->report(AppLifecycleState::hidden);
            localApp.lifecycle()->report(AppLifecycleState::resumed);
            ASSERT_TRUE(localApp.lock().overlayShown());
            QLabel* line = localApp.lock().overlay()->missingAuthenticationLine();
            // Waited for because the line's visibility may be settled after the overlay appears.
            EXPECT_TRUE(QTest::qWaitFor([&] { return line->isVisible() == !c.supported; }, 1000));
            EXPECT_EQ(line->text(),
                      "Device authentication is not available: close and reopen Corvane to "
                      "unlock it.");
        }
    }
}

// Every feature the settings list names is built now: no row is dimmed or says otherwise.
TEST_F(Desktop, EverySettingsRowIsAvailable) {
    start(twoOfEach());
    app->home()->findChild<QToolButton*>("settingsButton")->click();
    auto* settings = waitForPage<SettingsScreen>();
    ASSERT_NE(settings, nullptr);
    const auto tiles = settings->findChildren<norrin::SettingsListTile*>();
    EXPECT_FALSE(tiles.isEmpty());
    for (auto* tile : tiles) {
        // Switch tiles can be disabled, as in the lock case, so only other tiles must be enabled;
        // no tile may carry a tooltip.
        if (qobject_cast<norrin::SettingsSwitchTile*>(tile) == nullptr) {
            EXPECT_TRUE(tile->isEnabled()) << tile->title().toStdString();
        }
        EXPECT_TRUE(tile->toolTip().isEmpty()) << tile->title().toStdString();
    }
}

// What the home screen shows of a vault whose accounts were read from the start (before the
// window was built), or not: its state, the error text, the account ids on the cards.
struct StartOutcome {
    QString state;
    QString errorText;
    std::vector<std::string> cardIds;
    // The defaulted comparison checks all three fields, so whole outcomes from different runs can
    // be compared.
    bool operator==(const StartOutcome&) const = default;
};

// The vault as the program finds it.
enum class VaultAtStart { readable, keyGone, cannotOpen };
// When the accounts read starts: with the home screen, long before it, or before it and still
// waiting for the key when the home screen comes.
enum class EarlyRead { none, finished, pending };

StartOutcome startWith(VaultAtStart vault, EarlyRead early) {
    test::UiFixture fixture;
    VaultContents contents;
    contents.accounts = {test::totpAccount("a1", "GitHub"), test::totpAccount("a2", "Mail")};
    fixture.seed(contents);
    // Removing the key entry leaves the vault present but unreadable.
    if (vault == VaultAtStart::keyGone) {
        test::awaitTask(fixture.vaultKeys->remove(OsVaultKeyStore::kEntryKey));
    } else if (vault == VaultAtStart::cannotOpen) {
        fixture.breakVault();
    }
    if (early == EarlyRead::pending) {
        // The closed gate holds the early read waiting for the key until after the home screen
        // appears.
        fixture.vaultKeyGate.close();
    }
    // The container is taken out first so the accounts read can start before any app is built.
    std::unique_ptr<ProviderContainer> container = fixture.takeContainer();
    if (early != EarlyRead::none) {
        CorvaneApp::startAccountsRead(*container);
    }
    // For a finished early read, the test waits until the owner's accounts have stopped loading
    // before the app exists.
    if (early == EarlyRead::finished) {
        const VaultOwner& owner = container->vaultOwner();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !owner.accounts().isLoading(); }, 5000));
    }
    CorvaneApp app(std::move(container));
    QSignalSpy firstFrame(app.window(), &AppWindow::firstFrameShown);
    app.show();
    EXPECT_TRUE(firstFrame.wait(2000));
    if (early == EarlyRead::pending) {
        // The list exists by now, yet its body is still loading while the key is held back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.home()->vaultList() != nullptr; }, 2000));
        // A vault that cannot be opened fails before its key is asked for.
        if (vault != VaultAtStart::cannotOpen) {
            EXPECT_EQ(app.home()->bodyState(), "loading");
        }
        // Releasing the key lets the pending read finish in front of the home screen.
        fixture.vaultKeyGate.open();
    }
    // Whatever the path, the outcome is read only once home has left the loading state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.home()->bodyState() != "loading"; }, 5000));
    StartOutcome outcome;
    outcome.state = app.home()->bodyState();
    if (outcome.state == "error") {
        outcome.errorText = app.home()->findChild<QLabel*>("vaultErrorText")->text();
    }
    for (const AccountCard* card : app.home()->vaultList()->visibleCards()) {
        outcome.cardIds.push_back(card->account().id);
    }
    return outcome;
}

TEST(StartupAccountsRead, TheHomeScreenShowsTheEarlyReadAsItsOwn) {
    for (const VaultAtStart vault :
         {VaultAtStart::readable, VaultAtStart::keyGone, VaultAtStart::cannotOpen}) {
        // The outcome with no early read is the baseline the other two timings must match.
        const StartOutcome own = startWith(vault, EarlyRead::none);
        if (vault == VaultAtStart::readable) {
            EXPECT_EQ(own.state, "list");
            EXPECT_EQ(own.cardIds, (std::vector<std::string>{"a1", "a2"}));
        } else {
            EXPECT_EQ(own.state, "error");
            EXPECT_TRUE(own.errorText.endsWith("No plaintext fallback was used."));
            EXPECT_TRUE(own.cardIds.empty());
        }
        if (vault == VaultAtStart::keyGone) {
            EXPECT_TRUE(own.errorText.contains("OS-protected key is unavailable"));
        }
        // A finished or pending early read must leave home looking exactly as the baseline does,
        // error text and cards included.
        for (const EarlyRead early : {EarlyRead::finished, EarlyRead::pending}) {
            EXPECT_EQ(startWith(vault, early), own) << "vault " << static_cast<int>(vault)
                                                    << ", early read " << static_cast<int>(early);
        }
    }
}

}  // namespace
}  // namespace corvane
