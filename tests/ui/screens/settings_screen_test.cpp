/*
 * Drives the settings screen through a ScreenFixture built on a real vault in a temporary folder.
 * Each test opens the screen on the host, clicks rows found by object name, answers the passphrase
 * dialog and the fake file dialogs, and reads the messages the host records. The export and import
 * helpers queue the file dialog's answer before clicking, because the dialog is asked only later
 * in the flow. They then wait for the first message after the count noted before the click. Checks
 * on the vault file's bytes, the stored contents and the providers show what each path did to the
 * vault.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli.h"
#include "core/json.h"
#include "norrin_ui/settings_about_hero.h"
#include "norrin_ui/settings_switch_tile.h"
#include "screen_fixture.h"
#include "screens/cloud_backup_screen.h"
#include "screens/link_device_screen.h"
#include "screens/passwords_screen.h"
#include "screens/settings_screen.h"
#include "security/os_vault_key_store.h"
#include "state/accounts_notifier.h"
#include "state/code_reveal_notifier.h"
#include "state/os_app_settings_store.h"

namespace corvane {
namespace {

using test::awaitTask;
using test::ScreenFixture;

// Every export and import uses this passphrase. It is 21 characters long, so it passes the
// 12-character rule that the short cases below break.
constexpr const char* kPassphrase = "correct horse battery";

// Each call builds a new screen on the fixture's one container and pushes it onto the host's
// stack, where it becomes the visible page; the export and import helpers therefore open a fresh
// screen every time.
SettingsScreen* openSettings(ScreenFixture& f) {
    auto* screen = new SettingsScreen(f.container(), f.host);
    f.host.push(screen);
    return screen;
}

// Rows are found by object name, not by title; a missing row adds a non-fatal failure carrying the
// name so the test goes on and reports it.
norrin::SettingsListTile* row(QWidget* screen, const char* name) {
    auto* tile = screen->findChild<norrin::SettingsListTile*>(name);
    EXPECT_NE(tile, nullptr) << name;
    return tile;
}

// Switches are matched by their shown title, because the test addresses them the way a user sees
// them; no match adds a failure naming the title.
norrin::SettingsSwitchTile* switchTitled(QWidget* screen, const QString& title) {
    for (auto* tile : screen->findChildren<norrin::SettingsSwitchTile*>()) {
        if (tile->title() == title) {
            return tile;
        }
    }
    ADD_FAILURE() << title.toStdString();
    return nullptr;
}

// Answers the open passphrase dialog with `text` ("Continue"), or cancels it.
bool answerPassphrase(ScreenFixture& f, std::optional<QString> text) {
    // Waits up to two seconds for any visible dialog first, so that a dialog which never opens
    // returns false instead of pressing or typing into nothing.
    if (!QTest::qWaitFor([&] { return test::openDialog(f.host.window) != nullptr; }, 2000)) {
        return false;
    }
    // An empty `text` means the dialog is cancelled through its "Cancel" button instead of being
    // answered.
    if (!text) {
        return test::pressDialogButton(f.host.window, "Cancel");
    }
    auto* field = test::openDialog(f.host.window)->findChild<QLineEdit*>("passphraseField");
    // Refuses to answer unless the dialog holds the named field and that field hides its input, so
    // the test also checks that the passphrase is masked.
    if (field == nullptr || field->echoMode() != QLineEdit::Password) {
        return false;
    }
    // Types the passphrase key by key as a user would, then confirms with "Continue".
    QTest::keyClicks(field, *text);
    return test::pressDialogButton(f.host.window, "Continue");
}

// Waits for the next message after `count` earlier ones.
QString nextMessage(ScreenFixture& f, qsizetype count) {
    // `count` is the number of messages noted before the action, so an older message is never
    // taken for the answer. On timeout a placeholder string comes back, which makes the caller's
    // equality check fail with readable output.
    if (!QTest::qWaitFor([&] { return f.host.messages.size() > count; }, 20000)) {
        return "(no message)";
    }
    return f.host.messages.at(count);
}

AuthAccount account(std::string id, std::string issuer) {
    return test::account(id, issuer);
}

// Both lists of two vaults are equal.
void expectSameVault(const VaultContents& actual, const VaultContents& expected) {
    // Compares only the account and login lists, so two vaults with the same entries count as
    // equal whatever else their contents hold.
    EXPECT_EQ(actual.accounts, expected.accounts);
    EXPECT_EQ(actual.logins, expected.logins);
}

std::vector<AuthAccount> threeAccounts() {
    return {account("a1", "GitHub"), account("a2", "Mail"), account("a3", "Bank")};
}

// Exports the fixture's vault through the settings page to `path` with `passphrase`; answers the
// message shown.
QString exportThroughScreen(ScreenFixture& f, const QString& path, const QString& passphrase) {
    // The save path is queued before the click because the export first asks for the passphrase
    // and opens the save dialog only afterwards; the message count is taken before the click so
    // every message the export shows is counted as new.
    SettingsScreen* screen = openSettings(f);
    const qsizetype before = f.host.messages.size();
    f.dialogs->answerNext(path);
    row(screen, "exportRow")->click();
    // If no passphrase dialog appears the placeholder text is returned, so the caller's comparison
    // with the expected message fails.
    if (!answerPassphrase(f, passphrase)) {
        return "(no passphrase dialog)";
    }
    return nextMessage(f, before);
}

// Imports `path` through the settings page with `passphrase`; answers the message shown.
QString importThroughScreen(ScreenFixture& f, const QString& path, const QString& passphrase) {
    // The open dialog comes before the passphrase here: a cancelled open dialog leads to no
    // passphrase dialog at all, as the cancel test below shows.
    SettingsScreen* screen = openSettings(f);
    const qsizetype before = f.host.messages.size();
    f.dialogs->answerNext(path);
    row(screen, "importRow")->click();
    if (!answerPassphrase(f, passphrase)) {
        return "(no passphrase dialog)";
    }
    return nextMessage(f, before);
}

// Notes the state of the rows when the export row's loader appears.
class BusyWatcher : public QObject {
  public:
    // Watches the export row's trailing widget, which becomes visible when the row shows its
    // loader; the filter lives as long as this object.
    explicit BusyWatcher(SettingsScreen* screen) : screen_(screen) {
        row(screen, "exportRow")->trailing()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // The state is taken at the moment the loader is shown: the screen should report busy,
            // and neither the export row nor the import row should accept a click.
            sawBusy = screen_->isBusy();
            rowsActivatableWhileBusy = row(screen_, "exportRow")->isActivatable() ||
                                       row(screen_, "importRow")->isActivatable();
        }
        // Returning false lets the Show event reach the widget as usual; the watcher only
        // observes.
        return false;
    }
    bool sawBusy = false;
    // Starts true so that, if the loader never appears, the later check that the rows were inert
    // fails as well.
    bool rowsActivatableWhileBusy = true;

  private:
    SettingsScreen* screen_;
};

TEST(SettingsScreen, ShowsTheVersionAndTheRowsInOrder) {
    ScreenFixture f;
    SettingsScreen* screen = openSettings(f);
    auto* hero = screen->findChild<norrin::SettingsAboutHero*>();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->titleLabel()->text(), "Corvane");
    // The subtitle must start with "v" and be longer than one character, so some version text
    // follows the letter.
    EXPECT_TRUE(hero->subtitleLabel()->text().startsWith("v"));
    EXPECT_GT(hero->subtitleLabel()->text().size(), 1);
    // Gives the event loop a short turn before the rows are read.
    QTest::qWait(10);
    EXPECT_EQ(row(screen, "passwordsRow")->title(), "Passwords");
    for (const char* name : {"passwordsRow", "appUpdatesRow", "linkDeviceRow", "cloudBackupRow"}) {
        EXPECT_TRUE(row(screen, name)->isActivatable()) << name;
        EXPECT_TRUE(row(screen, name)->isEnabled()) << name;
    }
    EXPECT_EQ(row(screen, "linkDeviceRow")->title(), "Link a device");
    row(screen, "linkDeviceRow")->click();
    // After each click the pushed page is on top; popping it leaves the settings screen current
    // again for the next click, since pop removes only the current page.
    EXPECT_NE(qobject_cast<LinkDeviceScreen*>(f.host.top()), nullptr);
    f.host.pop(f.host.top());
    row(screen, "cloudBackupRow")->click();
    EXPECT_NE(qobject_cast<CloudBackupScreen*>(f.host.top()), nullptr);
    f.host.pop(f.host.top());
    row(screen, "passwordsRow")->click();
    EXPECT_NE(qobject_cast<PasswordsScreen*>(f.host.top()), nullptr);
    EXPECT_TRUE(
        screen->findChild<QLabel*>("securityNote")->text().startsWith("Security boundary\n\n"));
}

TEST(SettingsScreen, SwitchesWaitForTheStoredSettingsAndThenChangeThem) {
    ScreenFixture f;
    // The hide-codes setting is written to the store before the container exists, so the screen
    // can only learn it by loading it.
    awaitTask(f.vault.store->write(OsAppSettingsStore::kHideCodesKey, "1"));
    SettingsScreen* screen = openSettings(f);
    norrin::SettingsSwitchTile* hide = switchTitled(screen, "Hide authentication codes");
    norrin::SettingsSwitchTile* lock = switchTitled(screen, "Lock when app leaves foreground");
    // Defaults, inert, until the stored settings arrive.
    EXPECT_FALSE(hide->value());
    // Until the load finishes the hide switch shows the default and cannot be used.
    EXPECT_FALSE(hide->isActivatable() && hide->isEnabled());
    lock->click();
    // A click on the lock switch before the load must not change the setting.
    EXPECT_FALSE(f.container().settingsProvider().value().lockOnBackground);

    // Waits up to five seconds for the settings provider to finish reading the store.
    ASSERT_TRUE(f.settingsLoaded());
    EXPECT_TRUE(hide->value());
    EXPECT_TRUE(hide->isEnabled());
    lock->click();
    EXPECT_TRUE(f.container().settingsProvider().value().lockOnBackground);
    EXPECT_TRUE(lock->value());

    // Showing codes again drops a pending reveal.
    f.container().codeRevealProvider().reveal("a1");
    // Turning hiding off again, with a reveal pending for "a1", must also clear that reveal.
    hide->click();
    EXPECT_FALSE(hide->value());
    EXPECT_FALSE(f.container().codeRevealProvider().value().has_value());
    // The store writes pass through the fixture's deferring store, so the test waits until the
    // lock key holds "1" and the hide key holds "0".
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto& entries = f.vault.store->entries();
        const auto it = entries.find(OsAppSettingsStore::kLockOnBackgroundKey);
        return it != entries.end() && it->second == "1" &&
               entries.at(OsAppSettingsStore::kHideCodesKey) == "0";
    }));
}

TEST(SettingsScreen, ExportThenImportRoundTripsThroughTheFile) {
    QTemporaryDir folder;
    // Runs once with no logins and once with two, because the import's message names passwords
    // only when there are some.
    for (const std::size_t loginCount : {0u, 2u}) {
        SCOPED_TRACE(loginCount);
        const QString path = folder.filePath(QString("backup-%1.cvx").arg(loginCount));
        std::vector<LoginItem> logins;
        for (std::size_t i = 0; i < loginCount; ++i) {
            logins.push_back(test::login("l" + std::to_string(i), "Site " + std::to_string(i)));
        }
        const VaultContents original{threeAccounts(), logins};
        {
            // The source fixture lives in its own scope, so its destructor settles pending store
            // calls before the exported file is opened.
            ScreenFixture source;
            source.vault.seed(original);
            EXPECT_EQ(exportThroughScreen(source, path, kPassphrase), "Encrypted export saved");
            // Exactly one save dialog call, carrying the expected title, suggested name and
            // extension filter.
            ASSERT_EQ(source.dialogs->calls().size(), 1);
            const FakeFileDialogs::Call& call = source.dialogs->calls().at(0);
            EXPECT_EQ(call.operation, "saveBytes");
            EXPECT_EQ(call.title, "Save encrypted Corvane export");
            EXPECT_EQ(call.suggestedName, "corvane-backup.cvx");
            EXPECT_EQ(call.extensions, QStringList{"cvx"});
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The exported file must begin with the format tag the test checks for.
        EXPECT_TRUE(file.readAll().startsWith("CVX2"));

        // The import replaces whatever the other vault held.
        ScreenFixture target;
        // The target starts with one different account and one different login, so an import that
        // merged instead of replacing would fail the comparison below.
        target.vault.seed(VaultContents{{account("old", "Old")}, {test::login("old", "Old")}});
        // With loginCount 0 the message is "Imported 3 accounts"; with 2 it gains ", 2 passwords".
        const QString expected = loginCount == 0 ? QString("Imported 3 accounts")
                                                 : QString("Imported 3 accounts, 2 passwords");
        EXPECT_EQ(importThroughScreen(target, path, kPassphrase), expected);
        // The open dialog is filtered to the same extension as the save dialog.
        EXPECT_EQ(target.dialogs->calls().at(0).extensions, QStringList{"cvx"});
        expectSameVault(target.vault.stored(), original);
        LoginsNotifier& shown = target.container().loginsProvider();
        // The logins provider updates asynchronously, so the test waits until it shows exactly the
        // imported list, which is empty in the first round.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return shown.value().hasData() && shown.value().value() == logins; }));
        EXPECT_EQ(target.container().accountsProvider().value().value(), original.accounts);
    }
}

TEST(SettingsScreen, AWrongPassphraseOrBrokenFileLeavesTheVaultAlone) {
    QTemporaryDir folder;
    const QString path = folder.filePath("backup.cvx");
    {
        ScreenFixture source;
        source.vault.seed(VaultContents{threeAccounts(), {}});
        ASSERT_EQ(exportThroughScreen(source, path, kPassphrase), "Encrypted export saved");
    }
    const QString garbage = folder.filePath("garbage.cvx");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 48 bytes of 'x' make a file of plausible size that is no valid export.
        file.write(QByteArray(48, 'x'));
    }
    struct Case {
        QString file;
        QString passphrase;
        QString message;
    };
    // Each case leads to a different rejection: a wrong passphrase fails authentication, a
    // 9-character passphrase with spaces breaks the length rule, and the garbage file fails the
    // format check.
    const Case cases[] = {
        {path, "wrong horse battery",
         "Import rejected: Authentication error: Authentication failed"},
        {path, "  short  ",
         "Import rejected: Invalid argument: Recovery passphrase must contain at least 12 "
         "characters"},
        {garbage, kPassphrase, "Import rejected: Format error: Invalid Corvane export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ScreenFixture target;
        target.vault.seed(VaultContents{{account("mine", "Mine")}, {test::login("l", "Mine")}});
        // A byte-for-byte copy of the vault file, taken so the test can prove the failed import
        // never rewrote it.
        const std::string before = target.vault.fileBytes();
        EXPECT_EQ(importThroughScreen(target, c.file, c.passphrase), c.message);
        EXPECT_EQ(target.vault.fileBytes(), before);
        // Waits for the accounts to load, then requires that only the seeded account is there.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return target.container().accountsProvider().value().hasData(); }));
        EXPECT_EQ(target.container().accountsProvider().value().value().size(), 1u);
    }

    // A good file that cannot be written into the vault (the secure store stopped answering):
    // the import is rejected with the store's error and the lists keep what they showed.
    ScreenFixture target;
    target.vault.seed(VaultContents{{account("mine", "Mine")}, {}});
    // The list is loaded before the store starts failing, so the check after the import sees what
    // was shown before it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return target.container().accountsProvider().value().hasData(); }));
    const std::string before = target.vault.fileBytes();
    // From here on every store call fails, so sealing the imported contents into the vault cannot
    // complete.
    target.vault.store->setFailing(true);
    EXPECT_EQ(importThroughScreen(target, path, kPassphrase),
              "Import rejected: Bad state: The OS secure store is unavailable");
    // Neither the file nor the shown list may change when the store rejects the write.
    EXPECT_EQ(target.vault.fileBytes(), before);
    const auto& shown = target.container().accountsProvider().value();
    ASSERT_TRUE(shown.hasData());
    EXPECT_EQ(shown.value().size(), 1u);
    target.vault.store->setFailing(false);
}

// Removing the vault key entry leaves the seeded file impossible to open. The import must then
// build a new vault with the three exported accounts and no logins, and keep the old bytes in
// exactly one side file.
TEST(SettingsScreen, ImportOverAnUnreadableVaultKeepsTheOldFileBesideTheNewVault) {
    QTemporaryDir folder;
    const QString path = folder.filePath("backup.cvx");
    {
        ScreenFixture source;
        source.vault.seed(VaultContents{threeAccounts(), {}});
        ASSERT_EQ(exportThroughScreen(source, path, kPassphrase), "Encrypted export saved");
    }
    ScreenFixture target;
    target.vault.seed(VaultContents{{account("mine", "Mine")}, {test::login("l", "Mine")}});
    awaitTask(target.vault.store->remove(OsVaultKeyStore::kEntryKey));
    const std::string unreadable = target.vault.fileBytes();

    EXPECT_EQ(importThroughScreen(target, path, kPassphrase), "Imported 3 accounts");

    expectSameVault(target.vault.stored(), VaultContents{threeAccounts(), {}});
    std::vector<std::filesystem::path> kept;
    // Lists everything in the vault's folder except the vault file itself; only the renamed
    // unreadable file may remain.
    for (const auto& entry :
         std::filesystem::directory_iterator(target.vault.vaultFile.parent_path())) {
        if (entry.path() != target.vault.vaultFile) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("vault.cvv.unreadable-"));
    std::ifstream in(kept[0], std::ios::binary);
    // The kept file must hold exactly the bytes the vault file had before the import.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), unreadable);
}

TEST(SettingsScreen, ShortExportPassphraseAndCancelledDialogs) {
    QTemporaryDir folder;
    const QString path = folder.filePath("backup.cvx");
    ScreenFixture f;
    f.vault.seed(VaultContents{threeAccounts(), {}});
    SettingsScreen* screen = openSettings(f);

    // Eleven characters inside spaces break the rule: nothing is asked or saved.
    row(screen, "exportRow")->click();
    ASSERT_TRUE(answerPassphrase(f, QString("  elevenchars  ")));
    // The length error appears without the "Import rejected" prefix, and no file dialog was opened
    // because the passphrase is checked first.
    EXPECT_EQ(nextMessage(f, 0),
              "Invalid argument: Recovery passphrase must contain at least 12 characters");
    EXPECT_TRUE(f.dialogs->calls().isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    // Cancelling the passphrase, the save dialog or the open dialog shows nothing.
    row(screen, "exportRow")->click();
    // Cancelling the passphrase dialog ends the export without a message or a dialog call.
    ASSERT_TRUE(answerPassphrase(f, std::nullopt));
    // The save dialog's cancel is queued before the click; the passphrase is accepted, the
    // contents are sealed, and only then does the cancelled save dialog end the export.
    f.dialogs->answerNext(std::nullopt);
    row(screen, "exportRow")->click();
    // While the file is sealed the row shows the loader and both rows are inert.
    BusyWatcher busy(screen);
    ASSERT_TRUE(answerPassphrase(f, QString(kPassphrase)));
    // Waits until the one save dialog call has happened and the screen has left its busy state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.dialogs->calls().size() == 1 && !screen->isBusy(); },
                                20000));
    // With the open dialog cancelled, the import must not go on to the passphrase dialog.
    f.dialogs->answerNext(std::nullopt);
    row(screen, "importRow")->click();
    QTest::qWait(50);
    EXPECT_EQ(test::openDialog(f.host.window), nullptr);
    // Two dialog calls in all, the cancelled save and the cancelled open, and still only the
    // single length-error message.
    EXPECT_EQ(f.dialogs->calls().size(), 2);
    EXPECT_EQ(f.host.messages.size(), 1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(busy.sawBusy);
    EXPECT_FALSE(busy.rowsActivatableWhileBusy);
    // Once the export ends the row accepts clicks again.
    EXPECT_TRUE(row(screen, "exportRow")->isActivatable());
}

TEST(SettingsScreen, AnExportWhoseDialogOnlyNamedThePlaceIsWrittenOwnerOnly) {
    QTemporaryDir folder;
    const QString path = folder.filePath("backup.cvx");
    ScreenFixture f;
    f.vault.seed(VaultContents{threeAccounts(), {}});
    // The fake dialog now only names the path, so the program writes the file itself and must set
    // its permissions.
    f.dialogs->setSavesOnlyNamePlaces(true);
    ASSERT_EQ(exportThroughScreen(f, path, kPassphrase), "Encrypted export saved");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("CVX2"));
    // The current-user bits are masked out; what remains must be exactly owner read and write, so
    // group and others get no access.
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(SettingsScreen, TheExportOpensWithTheCommandLineCompanion) {
    QTemporaryDir folder;
    const QString path = folder.filePath("backup.cvx");
    ScreenFixture f;
    const VaultContents original{threeAccounts(), {test::login("l1", "Forum")}};
    f.vault.seed(original);
    ASSERT_EQ(exportThroughScreen(f, path, kPassphrase), "Encrypted export saved");

    const std::string passFile = folder.filePath("pass").toStdString();
    // The temporary stream is flushed and closed at the end of this statement, before the
    // companion reads the file.
    std::ofstream(passFile) << kPassphrase << "\n";
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    cli::Streams streams{in, out, err};
    // The companion runs in this process with string streams in place of the console, so its
    // output can be parsed directly.
    const int status =
        cli::runCli({"export", "open", path.toStdString(), "--passphrase-file", passFile}, streams);
    ASSERT_EQ(status, 0) << err.str();
    // The JSON the companion prints must hold the same accounts and logins as the vault that was
    // exported.
    expectSameVault(VaultContents::fromJson(parseJson(out.str())), original);
}

}  // namespace
}  // namespace corvane
