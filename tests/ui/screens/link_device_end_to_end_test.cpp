// Two complete devices linked through one loopback relay: A shows its circle, B's camera reads a
// picture of A's painted circle, B types A's PIN and ends up with A's vault merged into its own
// and A's sign-in keys. Runs at a device pixel ratio of 3 (QT_SCALE_FACTOR, set by CTest), so the
// 240-point circle is painted 720 pixels across.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>
#include <chrono>

#include "link_device_fixture.h"
#include "norrin_ui/motion_preference.h"
#include "platform/fakes/fake_camera_service.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/corvane_visual_code.h"

namespace corvane {
namespace {

using test::LinkDevice;

AuthAccount account(std::string id, std::string issuer) {
    return AuthAccount{std::move(id),
                       std::move(issuer),
                       "ana@example.com",
                       "JBSWY3DPEHPK3PXP",
                       TotpAlgorithm::sha1,
                       6,
                       30};
}

LoginItem login(std::string id, std::string title) {
    return LoginItem{std::move(id), std::move(title), "ana", "pw", "https://example.com", ""};
}

TEST(LinkDeviceEndToEnd, TheReceiverGetsTheSendersVaultAndKeysAndTheRelayKeepsNothing) {
    norrin::MotionPreference::instance().setReduceMotion(true);  // no glare in the picture
    test::HttpsTestbed bed({test::kRelayHost});
    test::FakeDeviceLinkRelay relay;
    relay.serveOn(bed.server);

    LinkDevice a(bed);
    a.fixture.seed(VaultContents{{account("a1", "Postwick"), account("a2", "Form Smith")},
                                 {login("la", "Forum")}});
    OsScanLoginKeyStore aKeys(a.fixture.settingsStore);
    test::awaitTask(aKeys.writeSeed(2, "ana@example.com", test::signInKey(2, "", 0x21).seed));
    test::awaitTask(aKeys.writeSeed(7, "ana@example.com", test::signInKey(7, "", 0x71).seed));

    LinkDevice b(bed);
    auto rig = std::make_shared<FakeCameraRig>();
    rig->cameras = {{"back", "Back", true}};
    b.fixture.cameraService = std::make_shared<FakeCameraService>(rig);
    b.fixture.seed(VaultContents{{account("b1", "Mastodon")}, {login("lb", "Bank")}});

    // A shows a circle; its painted widget is the picture B's camera takes.
    a.open();
    a.tile("showTile")->click();
    ASSERT_TRUE(a.idle());
    ASSERT_TRUE(a.page->currentPayload().has_value()) << a.page->message().toStdString();
    CorvaneVisualCode* code = a.page->code();
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return code->hasRaster(); }, test::kLinkWaitMs));
    const QImage picture = code->grab().toImage();
    ASSERT_GE(picture.width(), 640) << "run with QT_SCALE_FACTOR=3";
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    rig->pictures.push_back(png);

    // B scans it and types A's PIN.
    b.open();
    b.pick(1);
    b.tile("cameraTile")->click();
    ASSERT_NE(qobject_cast<CircularCodeCameraScreen*>(b.host.top()), nullptr);
    // The camera takes a picture each second of B's clock.
    for (int second = 0; second < 30; ++second) {
        if (QTest::qWaitFor([&] { return test::openDialog(b.host.window) != nullptr; }, 500)) {
            break;
        }
        b.fixture.time->advance(std::chrono::seconds(1));
    }
    ASSERT_EQ(b.host.top(), b.page) << rig->calls.join(", ").toStdString();
    ASSERT_TRUE(b.enterPin(a.page->pin()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* dialog = test::openDialog(b.host.window);
            return dialog != nullptr && dialog->objectName() == "linkConfirmDialog";
        },
        test::kLinkWaitMs))
        << b.page->message().toStdString();
    ASSERT_TRUE(test::pressDialogButton(b.host.window, "Link"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.page->message().isEmpty(); }, test::kLinkWaitMs));
    EXPECT_EQ(b.page->message(), "Linked 2 accounts, 1 passwords, 2 sign-in keys.");

    const VaultContents merged = b.stored();
    EXPECT_EQ(test::ids(merged.accounts), (std::vector<std::string>{"b1", "a1", "a2"}));
    EXPECT_EQ(test::ids(merged.logins), (std::vector<std::string>{"lb", "la"}));
    EXPECT_EQ(b.seed(2, "ana@example.com"), a.seed(2, "ana@example.com"));
    EXPECT_EQ(b.seed(7, "ana@example.com"), a.seed(7, "ana@example.com"));
    EXPECT_NE(b.seed(2, "ana@example.com"), "none");
    EXPECT_TRUE(relay.transfers.empty());

    // A closing its page afterwards finds the transfer gone, which is fine.
    a.host.pop(a.page);
    QTest::qWait(200);
    EXPECT_TRUE(relay.transfers.empty());
    EXPECT_EQ(relay.uploads, 1);
    norrin::MotionPreference::instance().setReduceMotion(false);
}

}  // namespace
}  // namespace corvane
