/*
 * Drives the passwords list and the login editor through their widgets and checks the results in
 * the fixture's vault, host messages and clipboard. Each test builds a ScreenFixture, optionally
 * seeds its vault, and opens PasswordsScreen with openPasswords, which pushes it on the host and
 * waits for the logins to settle before any widget is looked up. Rows are found by title among
 * visible children named loginTile, and row menus are driven by the data of their actions. Editor
 * fields are cleared before typing, so the typed text replaces any prefilled value. An editor
 * closing is observed through a QPointer turning null.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/password_generator.h"
#include "screen_fixture.h"
#include "screens/login_editor_screen.h"
#include "screens/passwords_screen.h"
#include "state/os_app_settings_store.h"

namespace corvane {
namespace {

using test::awaitTask;
using test::ScreenFixture;

// Only the five given fields are set; the password defaults to secret-pw, which the editing test
// expects to find unchanged after saving.
LoginItem makeLogin(std::string id, std::string title, std::string username,
                    std::string password = "secret-pw", std::string url = {}) {
    LoginItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.username = std::move(username);
    item.password = std::move(password);
    item.url = std::move(url);
    return item;
}

PasswordsScreen* openPasswords(ScreenFixture& f) {
    // The push makes the screen host.top(), which currentEditor and the save test rely on; a
    // failed settle is recorded without stopping the test.
    auto* screen = new PasswordsScreen(f.container(), f.host);
    f.host.push(screen);
    EXPECT_TRUE(f.loginsSettled());
    QTest::qWait(10);  // let the list lay out
    return screen;
}

// The row of the login listed under `title`.
norrin::SettingsListTile* tileTitled(QWidget* screen, const QString& title) {
    // Tiles not visible in the screen are skipped, so a row that is hidden but not yet destroyed
    // never matches; the first visible match wins, and nullptr means no such row, which the tests
    // use to check that a row is gone.
    for (auto* tile : screen->findChildren<norrin::SettingsListTile*>("loginTile")) {
        if (tile->title() == title && tile->isVisibleTo(screen)) {
            return tile;
        }
    }
    return nullptr;
}

// Picks `value` in the menu of the login listed under `title`.
void chooseMenu(QWidget* screen, const QString& title, const QString& value) {
    norrin::SettingsListTile* tile = tileTitled(screen, title);
    // ASSERT_NE and FAIL inside a void helper end only this helper, not the calling test, though
    // the failure is still recorded.
    ASSERT_NE(tile, nullptr) << title.toStdString();
    auto* menu = tile->trailing()->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    // Entries are matched on QAction::data, not on their visible text, so value must be one of the
    // PasswordsScreen action keys such as kEdit or kDelete.
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == value) {
            action->trigger();
            return;
        }
    }
    FAIL() << "no menu entry " << value.toStdString();
}

LoginEditorScreen* currentEditor(ScreenFixture& f) {
    // qobject_cast yields nullptr when the top page is not an editor, which the tests assert
    // against after a button should have opened one.
    return qobject_cast<LoginEditorScreen*>(f.host.top());
}

void fill(QWidget* editor, const char* field, const QString& text) {
    auto* edit = editor->findChild<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr) << field;
    // Clearing first makes the field hold exactly text even when the editor prefilled it, as it
    // does when editing a login.
    edit->clear();
    QTest::keyClicks(edit, text);
}

TEST(PasswordsScreen, ListsLoginsByLowerCasedTitleWithTheirCount) {
    ScreenFixture f;
    f.vault.seed(VaultContents{{},
                               {makeLogin("1", "Beta", "b"), makeLogin("2", "Alpha", "a1"),
                                makeLogin("3", "", "", "pw", "https://x.example"),
                                makeLogin("4", "alpha", "a2"), makeLogin("5", "aardvark", "")}});
    PasswordsScreen* screen = openPasswords(f);

    // Titles come back in list order, so the index positions check the sort.
    const QStringList titles = test::tileTitles(screen, "loginTile");
    ASSERT_EQ(titles.size(), 5);
    EXPECT_EQ(titles.at(0), "Untitled login");  // the empty title sorts first
    EXPECT_EQ(titles.at(1), "aardvark");        // earlier in lower case than both alphas
    // Alpha and alpha have the same lower-cased key, so their relative order is left open and
    // either order is accepted.
    EXPECT_TRUE((titles.at(2) == "Alpha" && titles.at(3) == "alpha") ||
                (titles.at(2) == "alpha" && titles.at(3) == "Alpha"));
    EXPECT_EQ(titles.at(4), "Beta");  // after the lower-case alphas
    EXPECT_EQ(screen->findChild<QLabel*>("loginCount")->text(), "5 logins");
    // Username, else the address, else nothing below the title.
    EXPECT_EQ(tileTitled(screen, "Beta")->subtitle(), "b");
    EXPECT_EQ(tileTitled(screen, "Untitled login")->subtitle(), "https://x.example");
    EXPECT_EQ(tileTitled(screen, "aardvark")->subtitle(), "");

    // One login is counted in the singular; the list follows the state.
    awaitTask(f.container().loginsProvider().remove("1"));
    for (const char* id : {"2", "3", "4"}) {
        awaitTask(f.container().loginsProvider().remove(id));
    }
    QTest::qWait(10);
    EXPECT_EQ(screen->findChild<QLabel*>("loginCount")->text(), "1 login");
}

// Each block has its own fixture: an unseeded vault shows the empty card with no count label, and
// its add button opens the editor; vaultCannotOpen makes the screen show the vault error text in
// loginsError.
TEST(PasswordsScreen, ShowsTheEmptyCardOrTheVaultError) {
    {
        ScreenFixture f;
        PasswordsScreen* screen = openPasswords(f);
        QStringList texts;
        for (QLabel* label : screen->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        EXPECT_TRUE(texts.contains("No saved passwords yet"));
        EXPECT_EQ(screen->findChild<QLabel*>("loginCount"), nullptr);
        QTest::mouseClick(screen->findChild<QPushButton*>("emptyAddPasswordButton"),
                          Qt::LeftButton);
        ASSERT_NE(currentEditor(f), nullptr);
    }
    {
        ScreenFixture f;
        f.vaultCannotOpen = true;
        PasswordsScreen* screen = openPasswords(f);
        auto* error = screen->findChild<QLabel*>("loginsError");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(),
                  "Bad state: Encrypted vault exists but its OS-protected key is unavailable");
    }
}

TEST(LoginEditorScreen, SaveRulesForTitlesUsernamesAndPasswords) {
    // A refusal case sets message and leaves the stored fields unused; a save case leaves message
    // empty and names the expected stored title and password.
    struct Case {
        QString title, username, password;
        QString message;             // the refusal, empty when the login is saved
        std::string storedTitle;     // when saved
        std::string storedPassword;  // when saved
    };
    // Rules traced by the cases: an empty title takes the username; a title of spaces counts as
    // empty, so with no username the save is refused; the title is trimmed to Site while a
    // password of four spaces is stored unchanged; an empty password is refused even with a title
    // and a username.
    const Case cases[] = {
        {"", "alice", "pw1", "", "alice", "pw1"},               // username as title
        {"   ", "", "pw2", "Add a title or username", "", ""},  // spaces are no title
        {"  Site  ", "", "    ", "", "Site", "    "},           // password as typed
        {"Site", "bob", "", "Password is required", "", ""},    // empty password
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + "|" + c.username.toStdString());
        // A fresh fixture per case keeps the vault empty, so a refusal can be checked as no stored
        // logins and a save as exactly one.
        ScreenFixture f;
        openPasswords(f);
        QTest::mouseClick(f.host.top()->findChild<QToolButton*>("addPasswordButton"),
                          Qt::LeftButton);
        // QPointer becomes null when the editor is destroyed, which is how a successful save
        // closing it is detected.
        QPointer<LoginEditorScreen> editor = currentEditor(f);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->findChild<QPushButton*>("saveLoginButton")->text(), "Save password");
        fill(editor, "titleField", c.title);
        fill(editor, "usernameField", c.username);
        fill(editor, "passwordField", c.password);
        QTest::mouseClick(editor->findChild<QPushButton*>("saveLoginButton"), Qt::LeftButton);
        if (!c.message.isEmpty()) {
            // A refusal shows exactly one host message and keeps the editor open.
            EXPECT_EQ(f.host.messages, QStringList{c.message});
            EXPECT_TRUE(editor);
            EXPECT_TRUE(f.vault.stored().logins.empty());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 5000));
        const std::vector<LoginItem> stored = f.vault.stored().logins;
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.at(0).title, c.storedTitle);
        EXPECT_EQ(stored.at(0).password, c.storedPassword);
        // New logins get a generated id of 32 characters.
        EXPECT_EQ(stored.at(0).id.size(), 32u);
        EXPECT_TRUE(f.host.messages.isEmpty());
        // After the editor closes, host.top() is the passwords screen again, and it lists the new
        // login under its stored title.
        EXPECT_NE(tileTitled(f.host.top(), QString::fromStdString(c.storedTitle)), nullptr);
    }
}

// The login is opened through its row menu, so the editor is in edit mode: the button reads Save
// changes and the fields are prefilled. Only the URL and the note change; the URL loses its spaces
// and the note its newlines and spaces, the id stays keep-me, and the untouched password stays the
// makeLogin default.
TEST(LoginEditorScreen, EditingKeepsTheIdAndTrimsTheOtherFields) {
    ScreenFixture f;
    f.vault.seed(VaultContents{{}, {makeLogin("keep-me", "GitHub", "octo")}});
    PasswordsScreen* screen = openPasswords(f);
    chooseMenu(screen, "GitHub", PasswordsScreen::kEdit);
    QPointer<LoginEditorScreen> editor = currentEditor(f);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QPushButton*>("saveLoginButton")->text(), "Save changes");
    EXPECT_EQ(editor->findChild<QLineEdit*>("usernameField")->text(), "octo");
    fill(editor, "urlField", "  https://github.com  ");
    editor->findChild<QPlainTextEdit*>("noteField")->setPlainText("\n work \n");
    QTest::mouseClick(editor->findChild<QPushButton*>("saveLoginButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 5000));
    const std::vector<LoginItem> stored = f.vault.stored().logins;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at(0).id, "keep-me");
    EXPECT_EQ(stored.at(0).url, "https://github.com");
    EXPECT_EQ(stored.at(0).note, "work");
    EXPECT_EQ(stored.at(0).password, "secret-pw");
}

TEST(LoginEditorScreen, GeneratedPasswordsUseTheAlphabetAndAreShown) {
    ScreenFixture f;
    // std::nullopt opens the editor for a new login without going through the passwords screen.
    auto* editor = new LoginEditorScreen(f.container(), f.host, std::nullopt);
    f.host.push(editor);
    auto* password = editor->findChild<QLineEdit*>("passwordField");
    auto* toggle = editor->findChild<QToolButton*>("passwordVisibilityButton");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(toggle->toolTip(), "Show");
    // Typing first shows that generating replaces existing text, since each result is exactly 20
    // characters.
    QTest::keyClicks(password, "typed");
    QStringList seen;
    // Each of five presses must yield 20 characters, all found in kPasswordAlphabet, and must
    // reveal the field, switching echo to Normal and the toggle tooltip to Hide; the five results
    // must be pairwise different.
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(editor->findChild<QToolButton*>("generatePasswordButton"),
                          Qt::LeftButton);
        const QString generated = password->text();
        EXPECT_EQ(generated.size(), 20);
        for (const QChar c : generated) {
            EXPECT_NE(kPasswordAlphabet.find(static_cast<char>(c.unicode())), std::string::npos)
                << generated.toStdString();
        }
        seen.append(generated);
        EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(toggle->toolTip(), "Hide");
    }
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 5);
    // One press on the toggle hides the generated password again.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

TEST(PasswordsScreen, CopiesWithATimedClearThatSparesLaterCopies) {
    ScreenFixture f;
    // The clear delay is written to the settings store before the screen opens, and settingsLoaded
    // is asserted so the screen has read this value before any copy.
    awaitTask(f.vault.store->write(OsAppSettingsStore::kClipboardClearSecondsKey, "1"));
    f.vault.seed(VaultContents{{},
                               {makeLogin("1", "Mail", "me@example.com", "pass-one"),
                                makeLogin("2", "NoUser", "", "pass-two")}});
    PasswordsScreen* screen = openPasswords(f);
    ASSERT_TRUE(f.settingsLoaded());

    // An empty username copies nothing and says nothing.
    f.clipboard->setTextFromElsewhere("earlier");
    chooseMenu(screen, "NoUser", PasswordsScreen::kCopyUser);
    EXPECT_EQ(f.clipboard->text(), "earlier");
    EXPECT_TRUE(f.host.messages.isEmpty());

    // Something copied in between stays.
    chooseMenu(screen, "Mail", PasswordsScreen::kCopyPass);
    EXPECT_EQ(f.clipboard->text(), "pass-one");
    EXPECT_TRUE(f.clipboard->isMarkedSecret());
    EXPECT_EQ(f.host.messages, QStringList{"Password copied"});
    // The clipboard is replaced before the one-second clear; the 1300 ms wait passes the clear
    // time, and the clear leaves alone text it did not put there.
    f.clipboard->setTextFromElsewhere("mine");
    QTest::qWait(1300);
    EXPECT_EQ(f.clipboard->text(), "mine");

    // Left alone, the copy is cleared after the configured second.
    chooseMenu(screen, "Mail", PasswordsScreen::kCopyUser);
    EXPECT_EQ(f.clipboard->text(), "me@example.com");
    EXPECT_EQ(f.host.messages.last(), "Username copied");
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.clipboard->text().isEmpty(); }, 3000));
}

// With a delay of 0 the clear follows the copy at once while the Password copied message still
// appears; 1000 ms is the allowance.
TEST(PasswordsScreen, AClearTimeOfZeroClearsRightAfterTheCopy) {
    ScreenFixture f;
    awaitTask(f.vault.store->write(OsAppSettingsStore::kClipboardClearSecondsKey, "0"));
    f.vault.seed(VaultContents{{}, {makeLogin("1", "Mail", "me@example.com", "pass-one")}});
    PasswordsScreen* screen = openPasswords(f);
    ASSERT_TRUE(f.settingsLoaded());
    chooseMenu(screen, "Mail", PasswordsScreen::kCopyPass);
    EXPECT_EQ(f.host.messages, QStringList{"Password copied"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.clipboard->text().isEmpty(); }, 1000));
}

// Deleting first opens a confirmation dialog naming the login in curly quotes, and an empty title
// is named Untitled login there as in the list. Cancel leaves both logins stored and the row
// present; Delete removes only id 2, and then its row disappears.
TEST(PasswordsScreen, DeleteAsksFirstAndCancelKeepsTheLogin) {
    ScreenFixture f;
    f.vault.seed(VaultContents{{}, {makeLogin("1", "Bank", "me"), makeLogin("2", "", "")}});
    PasswordsScreen* screen = openPasswords(f);

    chooseMenu(screen, "Bank", PasswordsScreen::kDelete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::openDialog(f.host.window) != nullptr; }));
    QStringList texts;
    for (QLabel* label : test::openDialog(f.host.window)->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains("Delete password?"));
    EXPECT_TRUE(texts.contains(
        QString::fromUtf8("Remove \u201cBank\u201d from the vault? This cannot be undone.")));
    ASSERT_TRUE(test::pressDialogButton(f.host.window, "Cancel"));
    // The short wait lets any removal that Cancel might have started reach the vault before
    // counting.
    QTest::qWait(50);
    EXPECT_EQ(f.vault.stored().logins.size(), 2u);
    EXPECT_NE(tileTitled(screen, "Bank"), nullptr);

    chooseMenu(screen, "Untitled login", PasswordsScreen::kDelete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::openDialog(f.host.window) != nullptr; }));
    texts.clear();
    for (QLabel* label : test::openDialog(f.host.window)->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QString::fromUtf8(
        "Remove \u201cUntitled login\u201d from the vault? This cannot be undone.")));
    ASSERT_TRUE(test::pressDialogButton(f.host.window, "Delete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.vault.stored().logins.size() == 1u; }, 5000));
    EXPECT_EQ(f.vault.stored().logins.at(0).id, "1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileTitled(screen, "Untitled login") == nullptr; }));
}

}  // namespace
}  // namespace corvane
