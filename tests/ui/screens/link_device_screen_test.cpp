/*
 * Tests the "Link a device" page on one device against a fake relay served through the loopback
 * test server. Most tests park a sealed transfer with parkTransfer and hand its payload straight
 * to importPayload, then drive the PIN and confirm dialogs; others click the show tile and step
 * the hand-driven clock to drive circle renewal. Results are read from the page's message, the
 * vault file, the stored sign-in key seeds and backup credentials, and the relay's transfers,
 * uploads and deletes counters. Members are built in the order bed, relay, device, and the relay
 * starts serving in the constructor body, once all three exist.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <fstream>
#include <iterator>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "link_device_fixture.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "screens/corvane_visual_code.h"

namespace corvane {
namespace {

using test::LinkDevice;

// Used both to seal parked transfers and to type into the PIN dialog; the wrong-PIN test types
// this with its last digit changed.
constexpr const char* kPin = "042917";

// Only id, issuer and label vary; secret, SHA-1, 6 digits and 30 s are fixed, so accounts differ
// only by these fields.
AuthAccount account(std::string id, std::string issuer, std::string label = "ana@example.com") {
    return AuthAccount{std::move(id),
                       std::move(issuer),
                       std::move(label),
                       "JBSWY3DPEHPK3PXP",
                       TotpAlgorithm::sha1,
                       6,
                       30};
}

LoginItem login(std::string id, std::string title) {
    return LoginItem{std::move(id), std::move(title), "ana", "pw", "https://example.com", ""};
}

// What the sender carries: three accounts, no logins, two sign-in keys and, on request, backup
// credentials.
DeviceLinkSnapshot senderSnapshot(bool withBackup) {
    DeviceLinkSnapshot snapshot;
    snapshot.accounts = {account("s1", "Form Smith"), account("s2", "Postwick"),
                         account("s3", "Mastodon")};
    // Seeds are 32 bytes of 0x11 and of 0x22, so a receiver's stored seed can be checked against
    // toBase64(Bytes(32, 0x11)) and toBase64(Bytes(32, 0x22)).
    snapshot.scanLoginKeys.push_back(test::signInKey(1, "ana@example.com", 0x11));
    snapshot.scanLoginKeys.push_back(test::signInKey(2, "ana@example.com", 0x22));
    if (withBackup) {
        // LinkDevice::backup() reports these as "vault-S/token-S" once they have been stored on
        // the receiver.
        snapshot.backup = BackupCredentials{"vault-S", "token-S"};
    }
    return snapshot;
}

// Reads the whole file as raw bytes so a cancelled merge can be compared byte for byte; a file
// that cannot be opened reads as an empty string.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LinkDeviceScreenTest : public ::testing::Test {
  protected:
    LinkDeviceScreenTest() { relay.serveOn(bed.server); }
    // The body runs before the members are destroyed, so this wait happens while the bed's server
    // is still alive.
    ~LinkDeviceScreenTest() override {
        // Let the relay deletes started without waiting end while the server still runs.
        QTest::qWait(50);
    }
    // Shows the first circle and waits until it is up.
    void showFirstCircle() {
        device.tile("showTile")->click();
        ASSERT_TRUE(device.idle());
        ASSERT_TRUE(device.page->currentPayload().has_value())
            << device.page->message().toStdString();
    }
    // Steps the clock one second at a time; five calls take secondsLeft from 600 to 595.
    void advanceSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            device.fixture.time->advance(std::chrono::seconds(1));
        }
    }

    // Declared first, so it is built before the relay and device that use it and destroyed after
    // them.
    test::HttpsTestbed bed{{test::kRelayHost}};
    test::FakeDeviceLinkRelay relay;
    LinkDevice device{bed};
};

// A vault holding nothing needs no confirmation; the counts match senderSnapshot(false): 3
// accounts, 0 logins, 2 keys.
TEST_F(LinkDeviceScreenTest, AnEmptyVaultMergesWithoutAskingAndEveryCountIsShown) {
    device.open();
    // importPayload takes the payload directly, so no camera or picture is involved.
    const DeviceLinkPayload payload = test::parkTransfer(relay, senderSnapshot(false), kPin);
    device.page->importPayload(payload);
    ASSERT_TRUE(device.enterPin(kPin));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.page->message().isEmpty(); }, 60000));
    EXPECT_EQ(device.page->message(), "Linked 3 accounts, 0 passwords, 2 sign-in keys.");
    EXPECT_EQ(test::openDialog(device.host.window), nullptr);  // nothing was asked
    EXPECT_FALSE(device.page->busy());
    EXPECT_EQ(test::ids(device.stored().accounts), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(device.seed(1, "ana@example.com"), toBase64(Bytes(32, 0x11)));
    EXPECT_EQ(device.seed(2, "ana@example.com"), toBase64(Bytes(32, 0x22)));
    // A completed link leaves nothing of the transfer on the relay.
    EXPECT_TRUE(relay.transfers.empty());
}

// A single login is enough to make the page ask before merging; the snapshot here carries backup
// credentials so Cancel can be shown to leave them unstored too.
TEST_F(LinkDeviceScreenTest, AVaultWithOneLoginAsksAndCancelLeavesEverythingUntouched) {
    device.fixture.seed(VaultContents{{}, {login("l1", "Forum")}});
    device.open();
    // Taken after the page opens and before the import, so any write during the flow shows up as a
    // byte difference.
    const std::string before = fileBytes(device.fixture.vaultFile);
    const DeviceLinkPayload payload = test::parkTransfer(relay, senderSnapshot(true), kPin);
    device.page->importPayload(payload);
    ASSERT_TRUE(device.enterPin(kPin));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* dialog = test::openDialog(device.host.window);
            return dialog != nullptr && dialog->objectName() == "linkConfirmDialog";
        },
        60000));
    QStringList texts;
    for (QLabel* label : test::openDialog(device.host.window)->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Replace matching items?"));
    EXPECT_TRUE(texts.contains(
        "This copies every authenticator account, saved password, and scan-to-sign-in key from "
        "the other phone. Matching items on this phone are replaced. Extra items stay."));
    ASSERT_TRUE(test::pressDialogButton(device.host.window, "Cancel"));
    ASSERT_TRUE(device.idle());
    EXPECT_EQ(device.page->message(), "");
    EXPECT_EQ(fileBytes(device.fixture.vaultFile), before);
    EXPECT_EQ(device.seed(1, "ana@example.com"), "none");
    EXPECT_EQ(device.backup(), "none");
    // The transfer stays parked after Cancel, so the same circle could still be linked later.
    EXPECT_EQ(relay.transfers.size(), 1u);
}

// Each case uses a fresh receiver on the shared bed and relay, starting with its own
// "vault-R/token-R"; only a snapshot that carries credentials replaces them.
TEST_F(LinkDeviceScreenTest, BackupCredentialsAreReplacedOnlyWhenTheSnapshotCarriesThem) {
    struct Case {
        bool carried;
        const char* expected;
    };
    for (const Case& c : {Case{true, "vault-S/token-S"}, Case{false, "vault-R/token-R"}}) {
        SCOPED_TRACE(c.carried);
        LinkDevice receiver(bed);
        receiver.fixture.storeSetting(SecureBackupCredentialStore::kVaultIdKey, "vault-R");
        receiver.fixture.storeSetting(SecureBackupCredentialStore::kTokenKey, "token-R");
        // Seeding one account makes the confirm dialog appear, which is why Link is pressed below.
        receiver.fixture.seed(VaultContents{{account("r1", "Local")}, {}});
        receiver.open();
        const DeviceLinkPayload payload =
            test::parkTransfer(relay, senderSnapshot(c.carried), kPin);
        receiver.page->importPayload(payload);
        ASSERT_TRUE(receiver.enterPin(kPin));
        // The predicate returns the dialog pointer, which converts to true once a dialog is open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::openDialog(receiver.host.window); }, 60000));
        ASSERT_TRUE(test::pressDialogButton(receiver.host.window, "Link"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.page->message().isEmpty(); }, 60000));
        EXPECT_EQ(receiver.page->message(), "Linked 3 accounts, 0 passwords, 2 sign-in keys.");
        EXPECT_EQ(receiver.backup(), c.expected);
        // The local account that matches nothing stays, first.
        EXPECT_EQ(test::ids(receiver.stored().accounts),
                  (std::vector<std::string>{"r1", "s1", "s2", "s3"}));
    }
}

// A second click before the countdown ends uploads a new transfer, resets the countdown and
// deletes the first one; each circle asks the authenticator with the same reason.
TEST_F(LinkDeviceScreenTest, NewCircleBeforeTheCountdownEndsReplacesTheTransfer) {
    device.open();
    EXPECT_EQ(device.tile("showTile")->title(), "Create link circle");
    EXPECT_NE(device.page->findChild<QWidget*>("blankDisc"), nullptr);
    showFirstCircle();
    const DeviceLinkPayload first = *device.page->currentPayload();
    EXPECT_EQ(device.tile("showTile")->title(), "New circle");
    EXPECT_EQ(device.page->secondsLeft(), 600);
    EXPECT_EQ(device.page->pin().size(), 6);
    // A circle lives 600 seconds, and the relay stores the same expiry for its transfer.
    EXPECT_EQ(first.expiresAt() - first.issuedAt(), 600);
    ASSERT_EQ(relay.transfers.count(first.transferIdHex()), 1u);
    EXPECT_EQ(relay.transfers.at(first.transferIdHex()).expiresAt, first.expiresAt());

    advanceSeconds(5);
    EXPECT_EQ(device.page->secondsLeft(), 595);
    EXPECT_EQ(device.page->findChild<QLabel*>("countdown")->text(),
              "Read this PIN on the other device. New circle in 595 s.");
    device.tile("showTile")->click();
    ASSERT_TRUE(device.idle());
    const DeviceLinkPayload second = *device.page->currentPayload();
    EXPECT_NE(second.transferIdHex(), first.transferIdHex());
    EXPECT_EQ(device.page->secondsLeft(), 600);
    // The old transfer's delete finishes on its own, so the test waits for the relay's counter
    // rather than reading it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.deletes == 1; }, 10000));
    EXPECT_EQ(relay.transfers.size(), 1u);
    EXPECT_EQ(relay.transfers.count(second.transferIdHex()), 1u);
    EXPECT_EQ(relay.uploads, 2);
    EXPECT_EQ(device.fixture.authenticator->reasons(),
              QStringList({"Show a Corvane link code", "Show a Corvane link code"}));
}

// While in scan mode the countdown keeps running: after 599 steps one second is left and only one
// authentication has happened; the 600th step starts the renewal, shown as "Creating a new
// circle…", and the mode stays scan.
TEST_F(LinkDeviceScreenTest, SwitchingToScanKeepsTheCountdownAndTheRenewalHappensAtZero) {
    device.open();
    showFirstCircle();
    const DeviceLinkPayload first = *device.page->currentPayload();
    device.pick(1);
    EXPECT_EQ(device.page->mode(), LinkDeviceScreen::Mode::scan);
    EXPECT_FALSE(device.page->findChild<QWidget*>("showCard")->isVisible());
    EXPECT_TRUE(device.page->findChild<QWidget*>("scanCard")->isVisible());
    advanceSeconds(599);
    EXPECT_EQ(device.page->secondsLeft(), 1);
    EXPECT_EQ(device.fixture.authenticator->reasons().size(), 1);
    advanceSeconds(1);
    EXPECT_TRUE(device.page->busy());
    EXPECT_EQ(device.page->findChild<QLabel*>("countdown")->text(),
              QString::fromUtf8("Creating a new circle\u2026"));
    ASSERT_TRUE(device.idle());
    EXPECT_EQ(device.fixture.authenticator->reasons().size(), 2);
    EXPECT_NE(device.page->currentPayload()->transferIdHex(), first.transferIdHex());
    EXPECT_EQ(device.page->secondsLeft(), 600);
    EXPECT_EQ(device.page->mode(), LinkDeviceScreen::Mode::scan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.deletes == 1; }, 10000));
    EXPECT_EQ(relay.transfers.count(first.transferIdHex()), 0u);
}

// When the authenticator refuses at zero, the page keeps showing the old circle and PIN with
// kUnlockToShow and tries again on each following second.
TEST_F(LinkDeviceScreenTest, AFailedRenewalKeepsTheCircleAndIsRetriedEverySecond) {
    device.open();
    showFirstCircle();
    const DeviceLinkPayload first = *device.page->currentPayload();
    const QString pin = device.page->pin();
    device.fixture.authenticator->setAnswer(false);
    advanceSeconds(600);
    ASSERT_TRUE(device.idle());
    EXPECT_EQ(device.page->message(), LinkDeviceScreen::kUnlockToShow);
    EXPECT_EQ(device.page->currentPayload(), first);
    EXPECT_EQ(device.page->pin(), pin);
    advanceSeconds(1);
    ASSERT_TRUE(device.idle());
    // One for the first circle, one for the refused renewal at 600 s, one for the retry a second
    // later; the next, accepted retry makes four.
    EXPECT_EQ(device.fixture.authenticator->reasons().size(), 3);
    device.fixture.authenticator->setAnswer(true);
    advanceSeconds(1);
    ASSERT_TRUE(device.idle());
    EXPECT_EQ(device.fixture.authenticator->reasons().size(), 4);
    EXPECT_NE(device.page->currentPayload(), first);
    EXPECT_EQ(device.page->secondsLeft(), 600);
    EXPECT_EQ(device.page->message(), "");
}

TEST_F(LinkDeviceScreenTest, ADownloadAnswered404ShowsTheStatusAndClosingDeletesTheCircle) {
    device.open();
    showFirstCircle();
    const DeviceLinkPayload shown = *device.page->currentPayload();
    // A circle whose transfer the relay no longer holds.
    test::ScriptedResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    // The scripted 404 answers the download of the shown circle's transfer, as the message below
    // shows.
    bed.server.respondWith(missing);
    device.page->importPayload(shown);
    // kPin is not this circle's PIN, yet the reported failure is the 404, not a wrong PIN.
    ASSERT_TRUE(device.enterPin(kPin));
    ASSERT_TRUE(device.idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.page->message().isEmpty(); }, 10000));
    EXPECT_EQ(device.page->message(), "Device-link request failed (404)");

    // Closing the page deletes the transfer the page still shows, and only that one.
    device.host.pop(device.page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.transfers.empty(); }, 10000));
    EXPECT_EQ(relay.deletes, 1);
}

// A picture with no circle is reported; a PNG drawn from the parked transfer's packet links like a
// scanned circle, and the picked file is not removed.
TEST_F(LinkDeviceScreenTest, AnImportedImageLinksItsCircleOrSaysWhatItHolds) {
    const DeviceLinkPayload payload = test::parkTransfer(relay, senderSnapshot(false), kPin);
    // Rebuilds the exact packet a sender's circle would carry from the parked payload's id, token
    // and times.
    const Bytes packet = DeviceLinkPayload::encode(payload.transferId(), payload.token(),
                                                   payload.issuedAt(), payload.expiresAt());
    const std::vector<std::uint8_t> circle =
        norrin::VisualCodeImageIo::rasterPacketPng(packet, 640);
    QImage blank(320, 320, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QTemporaryDir folder;
    const QString circlePath = folder.filePath("circle.png");
    const QString blankPath = folder.filePath("blank.png");
    ASSERT_TRUE(blank.save(blankPath));
    QFile file(circlePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(circle.data()), static_cast<qint64>(circle.size()));
    file.close();

    device.open();
    // A reference dynamic_cast throws std::bad_cast if the container's dialogs are not the fake.
    auto& dialogs = dynamic_cast<FakeFileDialogs&>(device.fixture.container().fileDialogs());
    device.pick(1);
    // Queues the path the next file dialog returns; the blank image comes first, the circle
    // second.
    dialogs.answerNext(blankPath);
    device.tile("imageTile")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.page->message().isEmpty(); }, 20000));
    EXPECT_EQ(device.page->message(), "No circular code found in frame");

    dialogs.answerNext(circlePath);
    device.tile("imageTile")->click();
    ASSERT_TRUE(device.enterPin(kPin));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return device.page->message().startsWith("Linked"); }, 60000));
    EXPECT_EQ(device.page->message(), "Linked 3 accounts, 0 passwords, 2 sign-in keys.");
    EXPECT_TRUE(QFile::exists(circlePath));  // the picked file is left in place
    ASSERT_EQ(dialogs.calls().size(), 2);
    EXPECT_EQ(dialogs.calls()[0].operation, "openImageFile");
}

// The page is closed while its upload is still running; the upload still lands and is deleted
// afterwards, so the relay keeps nothing.
TEST_F(LinkDeviceScreenTest, ATransferParkedAfterThePageClosedIsRemovedToo) {
    device.open();
    device.tile("showTile")->click();
    ASSERT_TRUE(device.page->busy());
    device.host.pop(device.page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.uploads == 1 && relay.deletes == 1; }, 60000));
    EXPECT_TRUE(relay.transfers.empty());
}

TEST_F(LinkDeviceScreenTest, ThePinDialogTakesSixDigitsMaskedAndAShortPinIsRefused) {
    device.open();
    const DeviceLinkPayload payload = test::parkTransfer(relay, senderSnapshot(false), kPin);
    device.page->importPayload(payload);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::openDialog(device.host.window); }, 2000));
    auto* field = test::openDialog(device.host.window)->findChild<QLineEdit*>("pinField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->hasFocus());
    // Non-digits are dropped and input stops at six: "12a34-5678" keeps 1 to 6 and refuses 7 and
    // 8.
    QTest::keyClicks(field, "12a34-5678");
    EXPECT_EQ(field->text(), "123456");
    field->clear();
    // Five digits are refused by the page itself: no work starts and the relay's transfer is
    // untouched.
    QTest::keyClicks(field, "12345");
    ASSERT_TRUE(test::pressDialogButton(device.host.window, "Unlock"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.page->message().isEmpty(); }, 2000));
    EXPECT_EQ(device.page->message(), "PIN must be exactly 6 digits");
    EXPECT_FALSE(device.page->busy());
    EXPECT_EQ(relay.transfers.size(), 1u);
}

TEST_F(LinkDeviceScreenTest, AWrongPinSaysSoAndKeepsTheTransfer) {
    device.open();
    const DeviceLinkPayload payload = test::parkTransfer(relay, senderSnapshot(false), kPin);
    device.page->importPayload(payload);
    // Differs from kPin only in the last digit; nothing is stored and the transfer stays parked
    // for another try.
    ASSERT_TRUE(device.enterPin("042918"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.page->message().isEmpty(); }, 60000));
    EXPECT_EQ(device.page->message(), "Wrong PIN or damaged device-link data");
    EXPECT_TRUE(device.stored().accounts.empty());
    EXPECT_EQ(relay.transfers.size(), 1u);
}

}  // namespace
}  // namespace corvane
