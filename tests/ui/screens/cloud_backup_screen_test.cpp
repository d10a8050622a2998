/*
 * Drives the cloud backup screen end to end against a fake backup service, served over a local
 * HTTPS test bed. The UI fixture supplies a fake clipboard, fake file dialogs and fake secure
 * settings. Tests seed a recovery kit (a vault id and token in the secure store), a sealed backup
 * copy on the service and a local vault. They then open the screen, wait for it to stop being
 * busy, click tiles and answer the dialogs it raises through the test host. Results are read back
 * from labels, tile states, host messages, the requests the server saw, the service's stored
 * copies and the vault file on disk.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "net/fake_backup_service.h"
#include "net/https_testbed.h"
#include "norrin_ui/norrin_dialog.h"
#include "norrin_ui/settings_list_tile.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_file_dialogs.h"
#include "screen_fixture.h"
#include "screens/cloud_backup_screen.h"
#include "security/encrypted_export.h"
#include "test_host.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

constexpr const char* kHost = "corvane.norrin.example";
constexpr const char* kPassphrase = "correct horse battery";
// The six action tiles, in the order enabledTiles reports them, so expected lists must follow this
// order.
const char* const kTiles[] = {"kitTile",     "openKitTile", "backUpTile",
                              "restoreTile", "rotateTile",  "deleteTile"};

// Builds a vault of numbered placeholder accounts and logins; only the counts matter to the tests.
VaultContents vaultOf(int accounts, int logins) {
    VaultContents contents;
    for (int i = 0; i < accounts; ++i) {
        contents.accounts.push_back(AuthAccount{"a" + std::to_string(i), "Issuer", "me",
                                                "JBSWY3DPEHPK3PXP", TotpAlgorithm::sha1, 6, 30});
    }
    for (int i = 0; i < logins; ++i) {
        contents.logins.push_back(LoginItem{"l" + std::to_string(i), "Site", "me", "pw", "", ""});
    }
    return contents;
}

class CloudBackupScreenTest : public ::testing::Test {
  protected:
    CloudBackupScreenTest() {
        // The service answers on the test server, and the fixture's HTTP clients are built to
        // reach that server.
        service.serveOn(bed.server);
        fixture.httpClients = QtHttpClient::factory(bed.clientOptions());
    }
    void storeKit() {
        // A kit counts as present once both its vault id and token are in the secure store.
        fixture.storeSetting(SecureBackupCredentialStore::kVaultIdKey, "vault-A");
        fixture.storeSetting(SecureBackupCredentialStore::kTokenKey, "token-T");
    }
    // A copy of `contents` under `passphrase` on the service for the stored kit.
    void storeBackup(const VaultContents& contents, const std::string& passphrase = kPassphrase) {
        // The contents are sealed with the same export format the screen opens, then
        // base64-encoded as the service stores them; revision 5 is what a restore later reports.
        const Bytes sealed = EncryptedExport::sealContentsBlocking(contents, passphrase);
        test::FakeBackupService::Copy copy;
        copy.token = "token-T";
        copy.encryptedBlob = QByteArray(reinterpret_cast<const char*>(sealed.data()),
                                        static_cast<qsizetype>(sealed.size()))
                                 .toBase64()
                                 .toStdString();
        copy.revision = 5;
        // Copies are keyed by vault id, so this replaces any earlier copy for the same kit.
        service.copies["vault-A"] = copy;
    }
    CloudBackupScreen* open() {
        // The page is kept in the fixture so the helpers below can search it.
        page = CloudBackupScreen::create(fixture.container(), host);
        host.push(page);
        return page;
    }
    bool loaded() {
        // Returns true once the page is idle, waiting up to five seconds.
        return QTest::qWaitFor([&] { return !page->busy(); }, 5000);
    }
    norrin::SettingsListTile* tile(const char* name) {
        return page->findChild<norrin::SettingsListTile*>(name);
    }
    QString label(const char* name) { return page->findChild<QLabel*>(name)->text(); }
    // Lists which of the six tiles are enabled, in kTiles order.
    QStringList enabledTiles() {
        QStringList names;
        for (const char* name : kTiles) {
            if (tile(name)->isEnabled()) {
                names << name;
            }
        }
        return names;
    }
    bool press(const QString& button) { return test::pressDialogButton(host.window, button); }
    bool answerPassphrase(const QString& text) {
        // Waits up to two seconds for a dialog, then types only into a password-masked field, so a
        // dialog with a plain field fails the check instead of receiving the passphrase.
        if (!QTest::qWaitFor([&] { return test::openDialog(host.window) != nullptr; }, 2000)) {
            return false;
        }
        auto* field = test::openDialog(host.window)->findChild<QLineEdit*>("passphraseField");
        if (field == nullptr || field->echoMode() != QLineEdit::Password) {
            return false;
        }
        QTest::keyClicks(field, text);
        return press("Continue");
    }
    // Returns the message at index count once more than count messages exist, so passing the
    // number already shown gives the next one. After a 20-second time-out it returns a marker that
    // no expected text matches.
    QString nextMessage(qsizetype count) {
        if (!QTest::qWaitFor([&] { return host.messages.size() > count; }, 20000)) {
            return "(no message)";
        }
        return host.messages.at(count);
    }
    FakeFileDialogs& dialogs() {
        // The fixture's container must hold the fake; a dynamic_cast on a reference throws
        // bad_cast otherwise.
        return dynamic_cast<FakeFileDialogs&>(fixture.container().fileDialogs());
    }
    // The texts of the open dialog's labels.
    QStringList dialogTexts() {
        QStringList texts;
        // Returns an empty list when no dialog is open.
        if (auto* dialog = test::openDialog(host.window)) {
            for (QLabel* text : dialog->findChildren<QLabel*>()) {
                texts << text->text();
            }
        }
        return texts;
    }
    std::string vaultBytes() const {
        // Reads the vault file raw so tests can compare it byte for byte.
        std::ifstream in(fixture.vaultFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::UiFixture fixture;
    test::TestHost host;
    test::HttpsTestbed bed{{kHost}};
    test::FakeBackupService service;
    CloudBackupScreen* page = nullptr;
};

TEST_F(CloudBackupScreenTest, LoadingDisablesEveryTileThenTheStateDecidesHeadingChipsAndTiles) {
    struct Case {
        bool kit;
        bool backup;
        QString heading;
        QString kitChip;
        QString backupChip;
        QString kitTitle;
        QStringList enabled;
    };
    // Without a kit, only creating a kit, opening a kit and restoring are offered. A kit adds
    // backup and delete, and rotation also needs a backup.
    const QList<Case> cases = {
        {false,
         false,
         "Protect this vault",
         "No recovery kit",
         "No backup yet",
         "Create recovery kit",
         {"kitTile", "openKitTile", "restoreTile"}},
        {true,
         false,
         QString::fromUtf8("Kit ready \u2014 back up next"),
         "Kit on this phone",
         "No backup yet",
         "Save recovery kit",
         {"kitTile", "openKitTile", "backUpTile", "restoreTile", "deleteTile"}},
        {true,
         true,
         "Your vault is protected",
         "Kit on this phone",
         "Encrypted backup saved",
         "Save recovery kit",
         {"kitTile", "openKitTile", "backUpTile", "restoreTile", "rotateTile", "deleteTile"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading.toStdString());
        // Kit keys are removed at the end of each round, so a case without a kit starts with none.
        if (c.kit) {
            storeKit();
        }
        if (c.backup) {
            storeBackup(vaultOf(1, 0));
        } else {
            // Clearing the copies makes the service report no backup for this case.
            service.copies.clear();
        }
        fixture.settingsGate.close();  // holds the load at the secure store
        open();
        // A short wait lets the page start loading and reach the gate before its busy state is
        // checked.
        QTest::qWait(20);
        EXPECT_TRUE(page->busy());
        EXPECT_TRUE(enabledTiles().isEmpty());
        EXPECT_TRUE(page->findChild<QProgressBar*>("busyProgress")->isVisible());
        fixture.settingsGate.open();
        ASSERT_TRUE(loaded());
        EXPECT_EQ(label("statusHeading"), c.heading);
        EXPECT_EQ(label("kitChip"), c.kitChip);
        EXPECT_EQ(label("backupChip"), c.backupChip);
        EXPECT_EQ(tile("kitTile")->title(), c.kitTitle);
        EXPECT_EQ(enabledTiles(), c.enabled);
        EXPECT_FALSE(page->findChild<QProgressBar*>("busyProgress")->isVisible());
        // Popping the page and then waiting briefly gives the event loop a turn to finish closing
        // it before the next round opens a new one.
        host.pop(page);
        QTest::qWait(1);
        test::awaitTask(fixture.settingsStore->remove(SecureBackupCredentialStore::kVaultIdKey));
        test::awaitTask(fixture.settingsStore->remove(SecureBackupCredentialStore::kTokenKey));
    }
}

TEST_F(CloudBackupScreenTest, AFirstBackupCreatesAndTheNextOneSendsTheReturnedRevision) {
    storeKit();
    fixture.seed(vaultOf(2, 1));
    open();
    ASSERT_TRUE(loaded());
    // The first save expects If-Match "*" since no revision is known yet. The second expects the
    // revision the first save returned, quoted as an entity tag.
    for (const char* expected : {"*", "\"1\""}) {
        // Counts are taken before the tap, so each round checks exactly one new message and one
        // new request.
        const qsizetype before = host.messages.size();
        const std::size_t requests = bed.server.requests().size();
        tile("backUpTile")->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return test::openDialog(host.window) != nullptr; }, 2000));
        EXPECT_TRUE(dialogTexts().contains("Encrypt cloud backup"));
        EXPECT_TRUE(dialogTexts().contains("At least 12 characters; never sent to the server"));
        ASSERT_TRUE(answerPassphrase(kPassphrase));
        EXPECT_EQ(nextMessage(before), "Encrypted backup saved");
        ASSERT_EQ(bed.server.requests().size(), requests + 1);
        EXPECT_EQ(bed.server.requests().back().method, "PUT");
        EXPECT_EQ(bed.server.requests().back().header("If-Match"), expected);
        ASSERT_TRUE(loaded());
    }
    // Two saves from a fresh start leave the copy at revision 2.
    ASSERT_TRUE(page->backup().has_value());
    EXPECT_EQ(page->backup()->revision, 2);
    EXPECT_EQ(label("statusHeading"), "Your vault is protected");
    // The stored copy opens with the passphrase into the local vault.
    const std::string blob = QByteArray::fromBase64(QByteArray::fromStdString(
                                                        service.copies.at("vault-A").encryptedBlob))
                                 .toStdString();
    const VaultContents restored = EncryptedExport::openContentsBlocking(
        ByteView(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()), kPassphrase);
    EXPECT_EQ(restored.accounts.size(), 2u);
    EXPECT_EQ(restored.logins.size(), 1u);
}

TEST_F(CloudBackupScreenTest, RestoreWithoutAKitAsksForOneAndACancelOrBlankClipboardEndsThere) {
    // No kit is stored, so the restore tile first asks where to get one.
    open();
    ASSERT_TRUE(loaded());
    tile("restoreTile")->click();
    // Cancel ends the flow with nothing said and no request made.
    ASSERT_TRUE(press("Cancel"));
    QTest::qWait(20);
    EXPECT_TRUE(host.messages.isEmpty());
    EXPECT_TRUE(bed.server.requests().empty());

    // The fake file dialog answers the next call with a cancel.
    dialogs().answerNext(std::nullopt);
    tile("restoreTile")->click();
    ASSERT_TRUE(press("Choose file"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs().calls().isEmpty(); }, 2000));
    EXPECT_EQ(dialogs().calls().back().title, "Open Corvane recovery kit");
    EXPECT_EQ(dialogs().calls().back().extensions, QStringList{"json"});
    // A short wait gives any late message time to arrive before checking that none did.
    QTest::qWait(20);
    EXPECT_TRUE(host.messages.isEmpty());

    // A clipboard holding only whitespace counts as empty.
    fixture.clipboard->setTextFromElsewhere("   \n ");
    tile("restoreTile")->click();
    ASSERT_TRUE(press("Paste from clipboard"));
    EXPECT_EQ(nextMessage(0), "Clipboard does not contain a recovery kit");
    EXPECT_TRUE(bed.server.requests().empty());
    // Nothing was kept from the blank clipboard: the page still has no credentials and is idle.
    EXPECT_FALSE(page->credentials().has_value());
    EXPECT_FALSE(page->busy());
}

TEST_F(CloudBackupScreenTest, RestoreReplacesTheVaultAndCountsAccountsAndLogins) {
    struct Case {
        int accounts;
        int logins;
        QString message;
    };
    // With zero logins, the message names only accounts.
    const QList<Case> cases = {{3, 0, "Restored 3 accounts"},
                               {3, 2, "Restored 3 accounts, 2 passwords"}};
    fixture.seed(vaultOf(1, 0));
    // One kit is reused by every case, while the backup behind it is replaced each round.
    const std::string kit =
        BackupCredentials{"vault-A", "token-T"}.toRecoveryKit("https://elsewhere.example/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        storeBackup(vaultOf(c.accounts, c.logins));
        host.messages.clear();
        // Removing the stored kit makes each round go through pasting the kit first.
        test::awaitTask(fixture.settingsStore->remove(SecureBackupCredentialStore::kVaultIdKey));
        test::awaitTask(fixture.settingsStore->remove(SecureBackupCredentialStore::kTokenKey));
        open();
        ASSERT_TRUE(loaded());
        fixture.clipboard->setTextFromElsewhere(QString::fromStdString(kit));
        tile("restoreTile")->click();
        ASSERT_TRUE(press("Paste from clipboard"));
        // This is index 0 because messages were cleared; the restore result follows at index 1.
        EXPECT_EQ(nextMessage(0), "Recovery kit opened");
        ASSERT_TRUE(answerPassphrase(kPassphrase));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return test::openDialog(host.window) != nullptr; }, 20000));
        const QStringList texts = dialogTexts();
        EXPECT_TRUE(texts.contains("Replace local vault?"));
        EXPECT_TRUE(texts.contains(QStringLiteral("This will permanently replace every local "
                                                  "account and password with %1 account(s) and "
                                                  "%2 password(s) from the backup.")
                                       .arg(c.accounts)
                                       .arg(c.logins)));
        ASSERT_TRUE(press("Replace vault"));
        EXPECT_EQ(nextMessage(1), c.message);
        ASSERT_TRUE(loaded());
        EXPECT_EQ(label("statusHeading"), "Your vault is protected");
        // Revision 5 is the one storeBackup gave the copy.
        EXPECT_EQ(page->backup()->revision, 5);
        // The vault is reopened directly from disk with the fixture's keys, bypassing the screen,
        // to count what was written.
        EncryptedVault direct(fixture.vaultFile,
                              std::make_shared<OsVaultKeyStore>(fixture.vaultKeys), FileSync::none);
        const VaultContents stored = test::awaitTask(direct.loadContents());
        EXPECT_EQ(stored.accounts.size(), static_cast<std::size_t>(c.accounts));
        EXPECT_EQ(stored.logins.size(), static_cast<std::size_t>(c.logins));
        // Requests went to the client's own endpoint, not the kit's.
        EXPECT_EQ(bed.server.requests().back().target, "/api/corvane/backups");
        host.pop(page);
        QTest::qWait(1);
    }
}

TEST_F(CloudBackupScreenTest, AWrongPassphraseLeavesTheLocalVaultByteForByte) {
    storeKit();
    fixture.seed(vaultOf(2, 2));
    // The backup is sealed under a different passphrase from the one the test will type.
    storeBackup(vaultOf(4, 0), "another passphrase!");
    const std::string before = vaultBytes();
    ASSERT_FALSE(before.empty());
    open();
    ASSERT_TRUE(loaded());
    tile("restoreTile")->click();
    ASSERT_TRUE(answerPassphrase(kPassphrase));
    // The export format's own error, word for word.
    std::string expected;
    // Opening the copy directly with the wrong passphrase gives the exact error text the screen is
    // expected to show.
    try {
        const std::string blob =
            QByteArray::fromBase64(
                QByteArray::fromStdString(service.copies.at("vault-A").encryptedBlob))
                .toStdString();
        EncryptedExport::openContentsBlocking(
            ByteView(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()), kPassphrase);
    } catch (const std::exception& error) {
        expected = error.what();
    }
    // Makes sure opening really failed, so the comparison below checks a real error text.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(nextMessage(0).toStdString(), expected);
    ASSERT_TRUE(loaded());
    // No replace confirmation is left open after the failure.
    EXPECT_EQ(test::openDialog(host.window), nullptr);
    EXPECT_EQ(vaultBytes(), before);
}

TEST_F(CloudBackupScreenTest, DeletingWithoutAKnownBackupOnlyRemovesTheLocalKit) {
    storeKit();
    open();
    ASSERT_TRUE(loaded());
    // A kit is stored but the service holds no copy, so the page knows of no backup.
    const std::size_t requests = bed.server.requests().size();
    tile("deleteTile")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::openDialog(host.window) != nullptr; }, 2000));
    ASSERT_TRUE(press("Remove kit"));
    EXPECT_EQ(nextMessage(0), "Cloud backup and local recovery credentials removed");
    // No request reached the server, because only the local kit was removed.
    EXPECT_EQ(bed.server.requests().size(), requests);
    EXPECT_FALSE(fixture.settingsStore->entries().contains(SecureBackupCredentialStore::kTokenKey));
    EXPECT_FALSE(page->credentials().has_value());
    EXPECT_EQ(label("statusHeading"), "Protect this vault");
    EXPECT_FALSE(tile("backUpTile")->isEnabled());
}

TEST_F(CloudBackupScreenTest, ANewKitIsShownCopiedAndSavedOwnerOnly) {
    open();
    ASSERT_TRUE(loaded());
    // With no kit yet, this tile creates one and shows it.
    tile("kitTile")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::openDialog(host.window) != nullptr; }, 2000));
    EXPECT_TRUE(dialogTexts().contains("Recovery kit ready"));
    EXPECT_TRUE(
        dialogTexts().contains("The kit does not contain your accounts or passphrase. "
                               "Never share it, and never post a screenshot of it."));
    ASSERT_TRUE(page->credentials().has_value());
    // Built from the page's new credentials and the client's backups endpoint; the copied and
    // saved kits must match it exactly.
    const std::string kit =
        page->credentials()->toRecoveryKit("https://corvane.norrin.example/api/corvane/backups");
    // The new token is already in the secure store while the kit dialog is still open.
    EXPECT_EQ(fixture.settingsStore->entries().at(SecureBackupCredentialStore::kTokenKey),
              page->credentials()->token);
    EXPECT_EQ(tile("kitTile")->title(), "Save recovery kit");
    ASSERT_TRUE(press("Copy kit"));
    EXPECT_EQ(nextMessage(0), "Recovery kit copied");
    EXPECT_EQ(fixture.clipboard->text().toStdString(), kit);

    // A dialog that only names the place leaves the writing to the page; a cancel says nothing.
    QTemporaryDir folder;
    const QString path = folder.filePath("kit.json");
    // With this set, the fake only returns the chosen path, and the page writes the file itself.
    dialogs().setSavesOnlyNamePlaces(true);
    // The first round saves to path, and the second is cancelled.
    dialogs().answerNext(path);
    dialogs().answerNext(std::nullopt);
    for (int round = 0; round < 2; ++round) {
        tile("kitTile")->click();
        ASSERT_TRUE(press("Save file"));
        // Each round waits for its own dialog call before the next tap.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().calls().size() == round + 1; }, 2000));
    }
    EXPECT_EQ(nextMessage(1), "Recovery kit exported");
    QTest::qWait(20);
    // Two messages in all, from the copy and the single export; the cancelled save added none.
    EXPECT_EQ(host.messages.size(), 2);
    EXPECT_EQ(dialogs().calls().front().title, "Save Corvane recovery kit");
    EXPECT_EQ(dialogs().calls().front().suggestedName, "corvane-recovery-kit.json");
    EXPECT_EQ(dialogs().calls().front().extensions, QStringList{"json"});
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), kit);
    // Neither group nor others may read the saved kit.
    EXPECT_EQ(saved.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST_F(CloudBackupScreenTest, ReplacingTheKitRotatesTheTokenAndStaysBusyUntilTheKitIsShown) {
    storeKit();
    storeBackup(vaultOf(1, 0));
    open();
    ASSERT_TRUE(loaded());
    tile("rotateTile")->click();
    ASSERT_TRUE(press("Rotate token"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialogTexts().contains("Recovery kit ready"); }, 5000));
    // The page stays busy, with every tile disabled, while the new kit is shown.
    EXPECT_TRUE(page->busy());
    EXPECT_TRUE(enabledTiles().isEmpty());
    // The service now holds a new token for the vault.
    const std::string token = service.copies.at("vault-A").token;
    EXPECT_NE(token, "token-T");
    EXPECT_EQ(page->credentials()->token, token);
    EXPECT_EQ(fixture.settingsStore->entries().at(SecureBackupCredentialStore::kTokenKey), token);
    // No pending token entry is left in the secure store.
    EXPECT_FALSE(
        fixture.settingsStore->entries().contains(SecureBackupCredentialStore::kPendingTokenKey));
    EXPECT_EQ(page->backup()->revision, service.copies.at("vault-A").revision);
    ASSERT_TRUE(press("Copy kit"));
    // Closing the kit dialog with Copy kit ends the busy state.
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(fixture.clipboard->text().contains(QString::fromStdString(token)));
}

TEST_F(CloudBackupScreenTest, RestoringOverAnUnreadableVaultKeepsItBesideTheRestoredOne) {
    storeKit();
    storeBackup(vaultOf(2, 0));
    fixture.seed(vaultOf(1, 1));
    // Removing the vault key makes the seeded vault file unreadable.
    test::awaitTask(fixture.vaultKeys->remove(OsVaultKeyStore::kEntryKey));
    // The raw bytes are kept to compare with the preserved copy.
    const std::string unreadable = vaultBytes();
    open();
    ASSERT_TRUE(loaded());
    tile("restoreTile")->click();
    ASSERT_TRUE(answerPassphrase(kPassphrase));
    ASSERT_TRUE(press("Replace vault"));
    EXPECT_EQ(nextMessage(0), "Restored 2 accounts");
    std::vector<std::filesystem::path> kept;
    // Every file in the vault's folder other than the vault itself is a kept copy.
    for (const auto& entry : std::filesystem::directory_iterator(fixture.vaultFile.parent_path())) {
        if (entry.path() != fixture.vaultFile) {
            kept.push_back(entry.path());
        }
    }
    // Exactly one file is kept, named after the vault with an unreadable suffix, and it holds the
    // old bytes unchanged.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("vault.cvv.unreadable-"));
    std::ifstream in(kept[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), unreadable);
}

}  // namespace
}  // namespace corvane
