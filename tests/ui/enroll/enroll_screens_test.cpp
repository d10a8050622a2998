// The camera screen and the add-account screen end to end, offscreen: the fake camera returns
// pictures of circles drawn by our own encoder and raster, time is driven by hand.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "app/app_lifecycle.h"
#include "app/corvane_app.h"
#include "app/navigator.h"
#include "app/snack_messenger.h"
#include "core/totp.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "platform/fakes/fake_camera_service.h"
#include "platform/fakes/fake_file_dialogs.h"
#include "screens/account_card.h"
#include "screens/add_account_screen.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/home_screen.h"
#include "screens/vault_list.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/accounts_notifier.h"
#include "state/manual_scheduler.h"
#include "state/provider_container.h"
#include "vault_factory.h"

namespace corvane {
namespace {

// Epoch seconds used both as the fixture clock's starting instant and as the base for every time
// written into the test packets.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr int kWaitMs = 60'000;  // decoding under the sanitizers is slow

// Writes `value` big-endian into four bytes starting at `at`, so 0x01020304 becomes 01 02 03 04;
// `bytes` must already hold at least at + 4 entries.
void putUint32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// An enrollment packet (or one with another magic) for issuer/label.
Bytes enrollmentPacket(const std::string& issuer, const std::string& label,
                       std::uint32_t expiry = 0, const char* magic = "CRVN") {
    Bytes p(77, 0);
    std::copy(magic, magic + 4, p.begin());
    p[4] = 1;
    p[5] = 1;
    p[6] = 6;
    p[7] = 30;
    // Offset 8 takes a time 100 seconds before kNow. Offset 12 takes `expiry`, so the default of 0
    // and a past value like kNow - 10 give the two cases the hint test reads.
    putUint32(p, 8, static_cast<std::uint32_t>(kNow - 100));
    putUint32(p, 12, expiry);
    p[16] = 20;
    // The lengths are cast to one byte each, so an issuer or label longer than 255 characters
    // would be written with a wrapped length.
    p[17] = static_cast<std::uint8_t>(issuer.size());
    p[18] = static_cast<std::uint8_t>(label.size());
    // These 20 bytes run from 0x41 upward, which gives the secret the first test checks in its
    // base32 form.
    for (int i = 0; i < 20; ++i) {
        p[19 + i] = static_cast<std::uint8_t>(0x41 + i);
    }
    std::copy(issuer.begin(), issuer.end(), p.begin() + 39);
    std::copy(label.begin(), label.end(), p.begin() + 39 + issuer.size());
    return p;
}

// A sign-in request valid for a minute around kNow.
Bytes signInPacket() {
    // Any magic other than "CRVN" makes a circle that enrollment mode must turn away as the wrong
    // kind.
    Bytes p(77, 0);
    std::copy_n("CVSI", 4, p.begin());
    p[4] = 1;
    p[5] = 7;
    // Bytes 8 to 55 get i * 3. The largest is 55 * 3 = 165, so no value wraps past one byte.
    for (int i = 8; i < 56; ++i) {
        p[i] = static_cast<std::uint8_t>(i * 3);
    }
    // The times at 56 and 60 open the window 5 seconds before kNow and close it 55 seconds after.
    // The fixture clock is advanced by only a few seconds, so it stays inside this window.
    putUint32(p, 56, static_cast<std::uint32_t>(kNow - 5));
    putUint32(p, 60, static_cast<std::uint32_t>(kNow + 55));
    return p;
}

QByteArray circlePng(const Bytes& packet) {
    // The circle is rendered by the program's own raster code, so the camera fake hands back
    // pictures that the screen's decoder can in principle read.
    const std::vector<std::uint8_t> png = norrin::VisualCodeImageIo::rasterPacketPng(packet, 640);
    return QByteArray(reinterpret_cast<const char*>(png.data()),
                      static_cast<qsizetype>(png.size()));
}

// The same circle as a JPEG photo would carry it.
QByteArray circleJpeg(const Bytes& packet) {
    // The PNG is decoded and saved again as JPEG at quality 90. The lossy step means the scanner
    // has to find the circle despite compression artefacts.
    QImage image = QImage::fromData(circlePng(packet), "PNG");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// A plain white square with no circle. It is handed to the rig as its blank picture, which serves
// the reads that are meant to find nothing.
QByteArray blankPng() {
    QImage image(320, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class EnrollScreensTest : public ::testing::Test {
  protected:
    void SetUp() override { start(true); }
    void TearDown() override {
        // The app goes first, so its screens let go of the camera, store and scheduler before the
        // events queued during that teardown are drained.
        app.reset();
        QCoreApplication::processEvents();
    }

    // SetUp always passes true. The real-camera test at the end builds its own app instead of
    // calling this.
    void start(bool fakeCamera) {
        const std::filesystem::path vaultFile =
            EncryptedVault::locationIn(folder.path().toStdString());
        std::filesystem::create_directories(vaultFile.parent_path());
        PlatformServices services;
        // One ManualScheduler serves as both clock and scheduler. Each advance() moves the time
        // the app reads and also fires whatever the app scheduled, and this is how the tests pace
        // camera reads.
        services.clock = time;
        services.scheduler = time;
        services.secureStore = store;
        services.vaultFactory = test::vaultFactory(vaultFile, store);
        services.fileDialogs = dialogs;
        if (fakeCamera) {
            // Two cameras are offered. The first test expects the screen to open "back", the entry
            // whose third field is true.
            rig->cameras = {{"front", "Front", false}, {"back", "Back", true}};
            rig->blankPicture = blankPng();
            services.cameraService = std::make_shared<FakeCameraService>(rig);
        }
        app =
            std::make_unique<CorvaneApp>(std::make_unique<ProviderContainer>(std::move(services)));
        // A short display time keeps snack messages from lingering between the steps of a test.
        app->messenger()->setDisplayTime(50);
        app->show();
        // EXPECT rather than ASSERT, so a window that never turns active still lets the test run
        // and report its own failures.
        EXPECT_TRUE(QTest::qWaitForWindowActive(app->window()));
        QCoreApplication::processEvents();
    }

    ProviderContainer& container() { return app->container(); }
    Navigator* navigator() { return app->navigator(); }
    ScreenHost& host() { return app->screenHost(); }

    // Opens a camera screen in `mode` and waits for its first capture.
    CircularCodeCameraScreen* openCamera(
        CircularCodeScanMode mode,
        std::shared_ptr<CircularCodeCameraScreen::Outcome> outcome = {}) {
        CircularCodeCameraScreen::open(container(), host(), mode);
        auto* screen = qobject_cast<CircularCodeCameraScreen*>(navigator()->currentPage());
        // The outcome is copied when `closed` fires, while the screen still exists. Using the
        // screen as the connection's context drops the lambda once the screen is destroyed.
        if (outcome) {
            QObject::connect(screen, &CircularCodeCameraScreen::closed, screen,
                             [outcome, screen] { *outcome = screen->outcome(); });
        }
        return screen;
    }

    // Waits for the scan in progress to finish with the no-code streak or hint settled.
    // Advances the clock by `later` once `screen` has ended its current cycle (a tick that comes
    // while a cycle runs is skipped).
    void advanceWhenIdle(CircularCodeCameraScreen* screen, std::chrono::milliseconds later) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->scanCycleRunning(); }, kWaitMs));
        time->advance(later);
    }
    void waitCaptures(int captures) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Only the captures of the newest controller count, because the rig tags each
                // entry with the controller's number, such as "capture #2".
                return rig->calls.count(QStringLiteral("capture #%1").arg(rig->controllersMade)) >=
                       captures;
            },
            kWaitMs));
    }

    std::vector<AuthAccount> accounts() {
        AccountsNotifier& notifier = container().accountsProvider();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notifier.value().isLoading(); }, kWaitMs));
        // If the provider settles on something other than data, such as an error, an empty list is
        // returned, and a test then fails on the count.
        return notifier.value().hasData() ? notifier.value().value() : std::vector<AuthAccount>{};
    }

    // Declared first, so it is destroyed last, and the vault folder outlives the app that writes
    // into it.
    QTemporaryDir folder;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<ManualScheduler> time =
        std::make_shared<ManualScheduler>(instantFromEpochSeconds(kNow));
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeCameraRig> rig = std::make_shared<FakeCameraRig>();
    // Declared last, so it is destroyed first, before the fakes it was given. TearDown resets it
    // earlier anyway.
    std::unique_ptr<CorvaneApp> app;
};

TEST_F(EnrollScreensTest, ScanFromTheHomeScreenListsTheAccountWithItsLiveCode) {
    // The packet's 20-byte secret is "ABCDEFGHIJKLMNOPQRST".
    const std::string base32Secret = "IFBEGRCFIZDUQSKKJNGE2TSPKBIVEU2U";
    rig->pictures.push_back(circleJpeg(enrollmentPacket("Postwick", "ana@example.com")));
    HomeScreen* home = app->home();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->bodyState() == "empty"; }, kWaitMs));

    // More than one button may carry the name. Only a button visible within the home screen is
    // taken, and the last such match wins.
    QToolButton* add = nullptr;
    for (QToolButton* button : home->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Add account" && button->isVisibleTo(home)) {
            add = button;
        }
    }
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    auto* addScreen = qobject_cast<AddAccountScreen*>(navigator()->currentPage());
    ASSERT_NE(addScreen, nullptr);
    auto* scanTile = addScreen->findChild<norrin::SettingsListTile*>("scanTile");
    ASSERT_NE(scanTile, nullptr);
    scanTile->click();
    ASSERT_NE(qobject_cast<CircularCodeCameraScreen*>(navigator()->currentPage()), nullptr);

    // The circle is accepted, the account stored, and both pages close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator()->depth() == 1; }, kWaitMs))
        << rig->calls.join(", ").toStdString();
    // By this point depth 1 means both the camera page and the add page have been popped, leaving
    // only home.
    const std::vector<AuthAccount> stored = accounts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].issuer, "Postwick");
    EXPECT_EQ(stored[0].label, "ana@example.com");
    EXPECT_EQ(stored[0].secret, base32Secret);
    // Ids are 16 characters long here. The manual-entry test shows how they are made from the
    // clock.
    EXPECT_EQ(stored[0].id.size(), 16u);
    // The back-facing camera was opened, and released after the accept.
    EXPECT_TRUE(rig->calls.contains("open back #1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig->calls.contains("release #1 done"); }, kWaitMs));

    // The home screen lists the account with the code of the fixture's clock.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return home->bodyState() == "list" && home->vaultList()->visibleCards().size() == 1;
        },
        kWaitMs));
    AccountCard* card = home->vaultList()->visibleCards().front();
    EXPECT_EQ(card->account().issuer, "Postwick");
    // The card stays masked until its code is shown, so the text is read only after masking ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->isMasked(); }, kWaitMs));
    AuthAccount expected;
    expected.secret = base32Secret;
    const std::string code = Totp::generate(expected, instantFromEpochSeconds(kNow));
    ASSERT_EQ(code.size(), 6u);
    // The card groups the six digits as three, two spaces, then three, so "123456" would read "123
    // 456".
    EXPECT_EQ(card->codeText(), QString::fromStdString(code.substr(0, 3) + "  " + code.substr(3)));

    // The card's "Edit" opens the same account on the edit page.
    for (QAction* action : card->menu()->actions()) {
        if (action->text() == "Edit") {
            action->trigger();
        }
    }
    auto* editScreen = qobject_cast<AddAccountScreen*>(navigator()->currentPage());
    ASSERT_NE(editScreen, nullptr);
    // The edit page leaves out the scan tile, which tells it apart from the add page that opened
    // earlier in this test.
    EXPECT_EQ(editScreen->findChild<norrin::SettingsListTile*>("scanTile"), nullptr);
    EXPECT_EQ(editScreen->findChild<QLineEdit*>("issuerField")->text(), "Postwick");
}

TEST_F(EnrollScreensTest, WrongKindExpiredAndForeignCodesShowPacedHintsAndKeepTheScreenOpen) {
    rig->pictures.push_back(circlePng(signInPacket()));
    CircularCodeCameraScreen* screen = openCamera(CircularCodeScanMode::enrollment);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->hintText().isEmpty(); }, kWaitMs));
    EXPECT_EQ(screen->hintText(), "This is not an account enrollment code.");
    EXPECT_EQ(navigator()->currentPage(), screen);
    // Each read below starts once the previous cycle has ended and waits for its own to end.
    const auto readAfter = [&](std::chrono::seconds later, QByteArray picture) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->scanCycleRunning(); }, kWaitMs));
        // The number of rig calls is taken before the picture is queued, so the wait below needs a
        // new call and a finished cycle, not just an idle screen.
        const qsizetype captures = rig->calls.size();
        rig->pictures.push_back(std::move(picture));
        time->advance(later);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig->calls.size() > captures && !screen->scanCycleRunning(); }, kWaitMs))
            << rig->calls.join(", ").toStdString();
    };

    // One second later an expired code is read, but the last hint is too recent to replace.
    readAfter(std::chrono::seconds(1), circlePng(enrollmentPacket("Old", "x", kNow - 10)));
    // The queue is empty, which proves the expired code really was read. The unchanged hint
    // therefore comes from pacing and not from a missed read.
    ASSERT_TRUE(rig->pictures.empty());
    EXPECT_EQ(screen->hintText(), "This is not an account enrollment code.");

    // Four seconds after the first hint the expiry hint shows, whatever the packet's message.
    readAfter(std::chrono::seconds(3), circlePng(enrollmentPacket("Old", "x", kNow - 10)));
    // The hint is replaced 1 + 3 = 4 seconds after the first one, while the earlier read at 1
    // second was not allowed to replace it.
    EXPECT_EQ(screen->hintText(),
              "This enrollment code has expired. Generate a new one in the product you are "
              "pairing.");

    // Four more seconds pass before the foreign magic is read. Its hint is the decoder's own
    // message text.
    readAfter(std::chrono::seconds(4), circlePng(enrollmentPacket("Foreign", "x", 0, "ZZZZ")));
    EXPECT_EQ(screen->hintText(), "Invalid Corvane payload magic");
    EXPECT_EQ(navigator()->currentPage(), screen);
}

TEST_F(EnrollScreensTest, SignInModeAcceptsASignInCircle) {
    // In sign-in mode the queued enrollment circle is read first and earns the wrong-kind hint.
    // The sign-in circle comes on the next read.
    rig->pictures.push_back(circlePng(enrollmentPacket("Postwick", "ana")));
    rig->pictures.push_back(circlePng(signInPacket()));
    auto outcome = std::make_shared<CircularCodeCameraScreen::Outcome>();
    CircularCodeCameraScreen* screen = openCamera(CircularCodeScanMode::signIn, outcome);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->hintText().isEmpty(); }, kWaitMs));
    EXPECT_EQ(screen->hintText(), "This is not a sign-in request.");
    // Advancing one second after the cycle ends lets the scheduler start the read of the second
    // picture.
    advanceWhenIdle(screen, std::chrono::seconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, kWaitMs));
    ASSERT_TRUE((*outcome)->signIn.has_value());
    EXPECT_EQ((*outcome)->signIn->relyingPartyId(), 7);
    EXPECT_EQ(navigator()->depth(), 1);
}

TEST_F(EnrollScreensTest, ScanningFadesInAndStepsAsideForAHint) {
    // Runs with reduced motion on and then off. Each pass opens a fresh screen and closes it
    // again, back to depth 1.
    for (const bool reduced : {true, false}) {
        norrin::MotionPreference::instance().setReduceMotion(reduced);
        CircularCodeCameraScreen* screen = openCamera(CircularCodeScanMode::enrollment);
        auto* status = screen->findChild<QWidget*>("scanningStatus");
        ASSERT_NE(status, nullptr);
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(status->graphicsEffect());
        ASSERT_NE(fade, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->scanningIndicator(); }, kWaitMs));
        if (reduced) {
            // With reduced motion the fade is set straight to full opacity. Otherwise the test
            // waits for the animation to reach 1.0.
            EXPECT_EQ(fade->opacity(), 1.0);  // at once
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return fade->opacity() >= 1.0; }, kWaitMs));
        }
        EXPECT_TRUE(status->isVisible()) << reduced;
        // A hint takes the status line at once.
        rig->pictures.push_back(circlePng(signInPacket()));
        advanceWhenIdle(screen, std::chrono::seconds(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->hintText().isEmpty(); }, kWaitMs));
        EXPECT_FALSE(status->isVisible()) << reduced;
        // Closing with no result pops the screen, so the next pass starts from the home page.
        screen->closeWith(std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator()->depth() == 1; }, kWaitMs));
    }
    // The motion preference is a process-wide singleton, so it is reset here to keep later tests
    // unaffected.
    norrin::MotionPreference::instance().setReduceMotion(false);
}

TEST_F(EnrollScreensTest, TheNoCodeHintComesOnTheSixthEmptyRead) {
    CircularCodeCameraScreen* screen = openCamera(CircularCodeScanMode::enrollment);
    // No picture is queued, so every read finds nothing. After reads 1 to 5 there is still no hint
    // and the indicator stays on.
    for (int read = 1; read <= 5; ++read) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->noCodeStreak() == read; }, kWaitMs));
        EXPECT_TRUE(screen->hintText().isEmpty()) << "after read " << read;
        EXPECT_TRUE(screen->scanningIndicator());
        advanceWhenIdle(screen, std::chrono::seconds(1));
    }
    // The sixth empty read, five one-second advances after the first, is the one that brings the
    // hint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->noCodeStreak() == 6; }, kWaitMs));
    EXPECT_EQ(screen->hintText(),
              QString::fromUtf8("No lock yet \u2014 fill the ring, zoom the page, or use Open in "
                                "Corvane on this phone."));
}

TEST_F(EnrollScreensTest, ClosingDuringADecodeDiscardsItsResult) {
    // With captures held, the rig stops at "capture #1" until resume() lets the picture through.
    rig->holdCaptures = true;
    rig->pictures.push_back(circlePng(enrollmentPacket("Postwick", "ana")));
    auto outcome = std::make_shared<CircularCodeCameraScreen::Outcome>();
    bool closed = false;
    CircularCodeCameraScreen* screen = openCamera(CircularCodeScanMode::enrollment, outcome);
    QObject::connect(screen, &CircularCodeCameraScreen::closed, [&] { closed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->calls.contains("capture #1"); }, kWaitMs));
    rig->resume();  // the picture is written and its decode starts in a worker
    // An empty queue means the picture was handed over, so the decode has started before the close
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->pictures.empty(); }, kWaitMs));
    screen->closeWith(std::nullopt);
    ASSERT_TRUE(closed);
    // Let the decode finish: nothing is accepted and nothing stored.
    QTest::qWait(3000);
    // Three real seconds give the worker time to finish. Its result arrives after the close and
    // must leave the outcome and the vault untouched.
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(accounts().empty());
    EXPECT_TRUE(rig->calls.contains("release #1 done"));
}

TEST_F(EnrollScreensTest, ReopeningWaitsForTheOldCameraToBeReleased) {
    // Releases are held, so the first camera stays unreleased until resume().
    rig->holdReleases = true;
    CircularCodeCameraScreen* first = openCamera(CircularCodeScanMode::enrollment);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->calls.contains("initialize #1"); }, kWaitMs));
    first->closeWith(std::nullopt);
    openCamera(CircularCodeScanMode::enrollment);
    // The wait gives a second controller the chance to appear early. The count of 1 shows the
    // reopen is waiting for the release.
    QTest::qWait(100);
    EXPECT_FALSE(rig->calls.contains("release #1 done"));
    EXPECT_EQ(rig->controllersMade, 1) << rig->calls.join(", ").toStdString();
    rig->holdReleases = false;  // later releases (at tear-down) go straight through
    rig->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->calls.contains("initialize #2"); }, kWaitMs));
    // The order in the call log shows the old camera was fully released before the new one was
    // opened.
    EXPECT_LT(rig->calls.indexOf("release #1 done"), rig->calls.indexOf("open back #2"));
    // The camera list was asked once: the second screen used the cached list.
    EXPECT_EQ(rig->listCalls, 1);
}

TEST_F(EnrollScreensTest, LosingFocusReleasesTheCameraAndResumingReopensIt) {
    // The window's notices reach the screen through the frame's screen host.
    CircularCodeCameraScreen* screen = openCamera(CircularCodeScanMode::enrollment);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->noCodeStreak() == 1; }, kWaitMs));
    // Going inactive alone is enough to release the camera.
    app->lifecycle()->report(AppLifecycleState::inactive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->calls.contains("release #1 done"); }, kWaitMs));
    app->lifecycle()->report(AppLifecycleState::hidden);
    // Going hidden while released must not make a new controller.
    EXPECT_EQ(rig->controllersMade, 1);
    // Resuming makes controller #2, and its first capture shows that scanning started again.
    app->lifecycle()->report(AppLifecycleState::resumed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->calls.contains("capture #2"); }, kWaitMs));
}

TEST_F(EnrollScreensTest, ImageFileOfASignInCircleIsRefusedAndCancellingDoesNothing) {
    QTemporaryDir images;
    const QString path = images.filePath("signin.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(circlePng(signInPacket()));
    file.close();
    QSignalSpy messages(app->messenger(), &SnackMessenger::messageShown);

    AddAccountScreen* screen = AddAccountScreen::open(container(), host());
    auto* imageTile = screen->findChild<norrin::SettingsListTile*>("imageTile");
    // A null answer stands for a cancelled dialog. The click must then show no message and leave
    // the screen idle.
    dialogs->answerNext(std::nullopt);
    imageTile->click();
    QTest::qWait(100);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(screen->isBusy());

    dialogs->answerNext(path);
    imageTile->click();
    // The sign-in circle in the file is refused with a format error, and the add screen stays
    // open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() == 1; }, kWaitMs));
    EXPECT_EQ(messages.at(0).at(0).toString(),
              "Format error: No Chirply-compatible circular code found");
    EXPECT_FALSE(screen->isBusy());
    EXPECT_EQ(navigator()->currentPage(), screen);
    EXPECT_TRUE(QFile::exists(path));  // a picked file is only read
    // Both clicks reached the dialog: the cancelled one and the one that picked a file.
    EXPECT_EQ(dialogs->calls().size(), 2);
}

TEST_F(EnrollScreensTest, AnImageThatCannotBeReadSaysWhyAndLeavesTheTilesUsable) {
    QTemporaryDir images;
    const QString missing = images.filePath("gone.png");
    QSignalSpy messages(app->messenger(), &SnackMessenger::messageShown);

    AddAccountScreen* screen = AddAccountScreen::open(container(), host());
    auto* imageTile = screen->findChild<norrin::SettingsListTile*>("imageTile");
    // The path lies in an existing temporary folder, but nothing was written there, so reading it
    // fails.
    dialogs->answerNext(missing);
    imageTile->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() == 1; }, kWaitMs));
    EXPECT_EQ(messages.at(0).at(0).toString(), "Bad state: Cannot read " + missing);
    EXPECT_FALSE(screen->isBusy());
    // After the failure the tile is enabled again, so the user can pick another file.
    EXPECT_TRUE(imageTile->isEnabled());
    EXPECT_EQ(navigator()->currentPage(), screen);
}

TEST_F(EnrollScreensTest, ManualEntryNormalisesTheSecretAndGivesEachSaveItsOwnId) {
    // Saves the same fields twice. Each save returns to depth 1 before the next screen opens.
    for (int save = 0; save < 2; ++save) {
        AddAccountScreen* screen = AddAccountScreen::open(container(), host());
        screen->findChild<QLineEdit*>("issuerField")->setText("  Acme  ");
        screen->findChild<QLineEdit*>("labelField")->setText("ana");
        // Spaces, hyphens and "=" padding are stripped and the letters uppercased, giving
        // "JBFHX9CSUMMI2IFV" as checked below.
        screen->findChild<QLineEdit*>("secretField")->setText("jbsw y3dp-ehpk 3pxp====");
        screen->findChild<QPushButton*>("saveButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator()->depth() == 1; }, kWaitMs));
        // The clock moves by 1 ms between saves, so the second id comes from a later time than the
        // first.
        time->advance(std::chrono::milliseconds(1));
    }
    const std::vector<AuthAccount> stored = accounts();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].id, stored[1].id);
    EXPECT_EQ(stored[0].secret, "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(stored[0].issuer, "Acme");
    EXPECT_EQ(stored[0].period, 30);
    // The first id is kNow times 1,000,000, the clock in microseconds, written in lowercase hex
    // without a prefix.
    char expectedId[32];
    std::snprintf(expectedId, sizeof expectedId, "%llx",
                  static_cast<unsigned long long>(kNow) * 1'000'000ULL);
    EXPECT_EQ(stored[0].id, expectedId);
}

TEST_F(EnrollScreensTest, EditingKeepsIdAndPeriodAndHasNoScanCard) {
    AuthAccount existing;
    existing.id = "keep-me";
    existing.issuer = "Acme";
    existing.label = "ana";
    existing.secret = "JBFHX9CSUMMI2IFV";
    existing.period = 45;
    {
        // The upsert result is kept in this scope while the test waits for the stored list to show
        // the account.
        auto upsert = container().accountsProvider().upsert(existing);
        ASSERT_TRUE(QTest::qWaitFor([&] { return accounts().size() == 1; }, kWaitMs));
    }
    // Passing an existing account opens the screen as an editor: it has no scan tile and shows the
    // "Edit account" title.
    AddAccountScreen* screen = AddAccountScreen::open(container(), host(), existing);
    EXPECT_EQ(screen->findChild<norrin::SettingsListTile*>("scanTile"), nullptr);
    bool titled = false;
    for (QLabel* label : screen->findChildren<QLabel*>()) {
        titled = titled || label->text() == "Edit account";
    }
    EXPECT_TRUE(titled);
    screen->findChild<QLineEdit*>("issuerField")->setText("Acme Corp");
    screen->findChild<QPushButton*>("saveButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator()->depth() == 1; }, kWaitMs));
    const std::vector<AuthAccount> stored = accounts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, "keep-me");
    // The period of 45 survives the save, although a new manual entry gets 30.
    EXPECT_EQ(stored[0].period, 45);
    EXPECT_EQ(stored[0].issuer, "Acme Corp");
}

TEST_F(EnrollScreensTest, RequiredFieldsAndBadSecretsKeepTheScreenOpen) {
    QSignalSpy messages(app->messenger(), &SnackMessenger::messageShown);
    AddAccountScreen* screen = AddAccountScreen::open(container(), host());
    // Whitespace alone counts as empty. Only the issuer error is expected, and it shows at once,
    // with no wait after the click.
    screen->findChild<QLineEdit*>("issuerField")->setText("   ");
    screen->findChild<QLineEdit*>("labelField")->setText("ana");
    screen->findChild<QLineEdit*>("secretField")->setText("JBFHX9CSUMMI2IFV");
    screen->findChild<QPushButton*>("saveButton")->click();
    QStringList shown;
    for (QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().endsWith(" is required")) {
            shown << label->text();
        }
    }
    EXPECT_EQ(shown, QStringList{"Issuer is required"});

    screen->findChild<QLineEdit*>("issuerField")->setText("Acme");
    // A secret that is not base32 is refused with a snack message rather than a field label, and
    // nothing is stored.
    screen->findChild<QLineEdit*>("secretField")->setText("not base32 1!");
    screen->findChild<QPushButton*>("saveButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() == 1; }, kWaitMs));
    EXPECT_TRUE(messages.at(0).at(0).toString().startsWith("Format error: "));
    EXPECT_EQ(navigator()->currentPage(), screen);
    EXPECT_TRUE(accounts().empty());
}

TEST(EnrollRealCameraTest, WithoutACameraTheSquareSaysSo) {
    // This machine has no camera: the QtMultimedia service finds none.
    QTemporaryDir folder;
    // Only the secure store and file dialogs are given. No camera service is set, so the screen
    // has to report that no camera is available.
    PlatformServices services;
    services.secureStore = std::make_shared<InMemorySecureStore>();
    services.fileDialogs = std::make_shared<FakeFileDialogs>();
    CorvaneApp app(std::make_unique<ProviderContainer>(std::move(services)));
    app.show();
    CircularCodeCameraScreen::open(app.container(), app.screenHost(),
                                   CircularCodeScanMode::enrollment);
    auto* screen = qobject_cast<CircularCodeCameraScreen*>(app.navigator()->currentPage());
    ASSERT_NE(screen, nullptr);
    // The test waits for the error text, and the scanning indicator must stay off once the error
    // is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->errorText().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(screen->errorText().contains("No camera is available"));
    EXPECT_FALSE(screen->scanningIndicator());
}

}  // namespace
}  // namespace corvane
