// The sign-in approval page against a relying party on a loopback TLS server: the real HTTP
// client, the real vault in a temporary folder, fake device authentication, time standing still.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <memory>

#include "app/corvane_app.h"
#include "app/navigator.h"
#include "app/snack_messenger.h"
#include "core/json.h"
#include "core/totp.h"
#include "net/https_testbed.h"
#include "norrin_ui/settings_choice_tile.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "platform/fakes/fake_camera_service.h"
#include "scan_login/approval_challenge.h"
#include "scan_login/scan_login_payload.h"
#include "scan_login/trusted_relying_party.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/home_screen.h"
#include "screens/scan_jewel_dock.h"
#include "screens/scan_login_approval_screen.h"
#include "security/base64.h"
#include "security/crypto.h"
#include "state/accounts_notifier.h"
#include "test_host.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

using test::HttpsTestbed;
using test::RecordedRequest;
using test::ScriptedResponse;

// Fixed epoch seconds for the fixture clock; the packet's times and the expected TOTP are computed
// from it, so the packet's 60-second window stays open for the whole test.
constexpr std::int64_t kNow = 1'700'000'000;
// Default user agent for the served context; compactScanUserAgent turns it into the
// browser-and-platform text the full approval test expects.
const char* const kEdgeOnWindows =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0";

// The packet of a sign-in request of Postwick (party 2), issued 5 s before kNow and valid for a
// minute.
Bytes postwickPacket() {
    // 77 bytes, zero unless set: a four-byte tag, bytes 4 and 5, a run at 8..55 of i*5+1 truncated
    // to a byte (byte 8 is 41, byte 55 is 276 mod 256 = 20), and two 32-bit times; bytes 6, 7 and
    // 64..76 stay zero.
    Bytes p(77, 0);
    std::copy_n("CVSI", 4, p.begin());
    p[4] = 1;
    p[5] = 2;
    for (int i = 8; i < 56; ++i) {
        p[i] = static_cast<std::uint8_t>(i * 5 + 1);
    }
    // Writes the low 32 bits of value big-endian at at..at+3; kNow, near 1.7e9, is below 2^32, so
    // these times are not truncated.
    const auto put = [&p](std::size_t at, std::int64_t value) {
        for (int i = 0; i < 4; ++i) {
            p[at + i] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (24 - 8 * i));
        }
    };
    // Offsets 56 and 60 hold kNow-5 and kNow+55, a 60-second window around the frozen clock.
    put(56, kNow - 5);
    put(60, kNow + 55);
    return p;
}

ScanLoginPayload postwickRequest(const Clock& clock) {
    // Decodes with the fixture's clock, which stays at kNow.
    return ScanLoginPayload::decode(postwickPacket(), clock);
}

// Every scripted answer carries a JSON content type, including the 404 with an empty body used for
// unknown targets and for a context not yet prepared.
ScriptedResponse json(int status, const std::string& body) {
    ScriptedResponse answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = body;
    return answer;
}

// Issuer Postwick with 6 digits; the none case below shows that an account given postwick in lower
// case is not offered.
AuthAccount postwickAccount(std::string id, std::string label) {
    return test::totpAccount(std::move(id), "Postwick", 6, std::move(label));
}

// Fixture that wires a loopback HTTPS server for the relying party's host into the app's HTTP
// client factory. partyHost is declared before bed because bed is constructed from it, and members
// initialise in declaration order.
class ApprovalScreen : public ::testing::Test {
  protected:
    ApprovalScreen()
        : partyHost(TrustedRelyingParties::shared().require(2).origin.host()), bed({partyHost}) {
        fixture.httpClients = QtHttpClient::factory(bed.clientOptions());
        // The responder captures this and reads contextAnswer and approveAnswer at request time,
        // so changing them mid-test affects the next request; reject always succeeds, and other
        // targets get 404.
        bed.server.setResponder([this](const RecordedRequest& request) {
            if (request.target.ends_with("/context")) {
                return contextAnswer;
            }
            if (request.target.ends_with("/approve")) {
                return approveAnswer;
            }
            if (request.target.ends_with("/reject")) {
                return json(200, "{}");
            }
            return json(404, "");
        });
    }

    // Puts `accounts` in the vault and has the relying party serve the context of the request
    // (with `userAgent`).
    void prepare(std::vector<AuthAccount> accounts, const std::string& userAgent = kEdgeOnWindows) {
        VaultContents contents;
        contents.accounts = std::move(accounts);
        // The fixture is seeded only once; a second call in the same test, as in the looping
        // cases, replaces the vault through the accounts provider instead.
        if (prepared) {
            test::awaitTask(fixture.container().accountsProvider().replaceVault(contents));
        } else {
            fixture.seed(contents);
            prepared = true;
        }
        // The context is built from the decoded payload, so channel, key, expiry and match code
        // agree with the request the page was opened for; the origin is the trusted party's host
        // over https.
        payload = postwickRequest(*fixture.time);
        Json context = Json::object();
        context["channelId"] = payload->channelIdHex();
        context["origin"] = "https://" + partyHost;
        context["browserPublicKey"] = toBase64UrlUnpadded(payload->browserPublicKey());
        context["expiresAt"] = payload->expiresAt();
        context["matchCode"] = payload->matchCode();
        context["userAgent"] = userAgent;
        contextAnswer = json(200, dumpCompact(context));
    }
    // Opens the page over a vault holding `accounts` once the context has loaded.
    void open(std::vector<AuthAccount> accounts, const std::string& userAgent = kEdgeOnWindows) {
        prepare(std::move(accounts), userAgent);
        openBare();
        // Fails the test if the page does not reach the approval view within 20 s.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return screen->view() == ScanLoginApprovalScreen::View::approval; }, 20000));
    }
    // Opens the page without waiting for anything.
    void openBare() {
        // Without prepare the payload is decoded here and contextAnswer stays 404, which the
        // failure-card test uses.
        if (!payload) {
            payload = postwickRequest(*fixture.time);
        }
        // An immediately invoked coroutine starts ScanLoginApprovalScreen::open and stores its
        // outcome when it ends; the copied shared_ptr keeps the result slot alive inside the
        // coroutine frame. The page must already be on the host when this returns, since
        // host.top() is read next.
        [](ProviderContainer& container, ScreenHost& host, ScanLoginPayload request,
           std::shared_ptr<std::optional<ScanLoginApprovalScreen::Outcome>> into) -> QCoro::Task<> {
            into->emplace(co_await ScanLoginApprovalScreen::open(container, host, request));
        }(fixture.container(), host, *payload, outcome);
        screen = qobject_cast<ScanLoginApprovalScreen*>(host.top());
        ASSERT_NE(screen, nullptr);
    }

    template <typename T = QAbstractButton>
    T* named(const QString& name) {
        // Matches by accessible name among children visible in the page, so hidden widgets with
        // the same name are passed over; the type defaults to buttons and is also used for account
        // choice tiles.
        for (T* widget : screen->findChildren<T*>()) {
            if (widget->accessibleName() == name && widget->isVisibleTo(screen)) {
                return widget;
            }
        }
        return nullptr;
    }
    QAbstractButton* codeTile(const std::string& code) {
        // Code tiles are named Match code followed by the code.
        return named(QStringLiteral("Match code ") + QString::fromStdString(code));
    }
    // A choice the context offers that is not the match code.
    std::string wrongCode() const {
        // Returns the first offered code that differs from the match code, or an empty string if
        // every choice equals it.
        for (const std::string& code :
             buildMatchCodeChoices(payload->matchCode(), payload->channelId())) {
            if (code != payload->matchCode()) {
                return code;
            }
        }
        return {};
    }
    QPushButton* approveButton() { return screen->findChild<QPushButton*>("approveButton"); }
    QPushButton* rejectButton() { return screen->findChild<QPushButton*>("rejectButton"); }
    QString labelText(const char* objectName) {
        auto* label = screen->findChild<QLabel*>(objectName);
        return label != nullptr && label->isVisibleTo(screen) ? label->text() : QString();
    }
    bool closed() {
        // Waits up to 20 s for the open coroutine to store an outcome.
        return QTest::qWaitFor([&] { return outcome->has_value(); }, 20000);
    }
    // The requests for one channel action, in arrival order.
    std::vector<RecordedRequest> requestsFor(const std::string& action) const {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : bed.server.requests()) {
            // Matches the whole target path built from the channel id hex and the action, such as
            // .../channel/<hex>/approve, in the order the server recorded the requests.
            if (request.target ==
                "/api/auth/scan/channel/" + payload->channelIdHex() + "/" + action) {
                found.push_back(request);
            }
        }
        return found;
    }

    test::UiFixture fixture{kNow};
    test::TestHost host;
    std::string partyHost;
    HttpsTestbed bed;
    // Starts as a 404 so the context fetch fails until prepare sets it.
    ScriptedResponse contextAnswer = json(404, "");
    ScriptedResponse approveAnswer = json(200, R"({"approved":true})");
    std::optional<ScanLoginPayload> payload;
    bool prepared = false;  // the vault was seeded
    // The outer optional is empty until open finishes; tests compare the inner Outcome with true
    // or false, or check that it is empty when a failure card closes.
    std::shared_ptr<std::optional<ScanLoginApprovalScreen::Outcome>> outcome =
        std::make_shared<std::optional<ScanLoginApprovalScreen::Outcome>>();
    // QPointer so a destroyed page reads as null rather than dangling.
    QPointer<ScanLoginApprovalScreen> screen;
};

// Approval end to end: the page shows party, account and device; approve stays disabled until a
// code is picked; picking is exclusive; and approving asks for device authentication once, posts
// one approval and closes with true after popping the page.
TEST_F(ApprovalScreen, FullApprovalPostsTheApprovalAndClosesWithTrue) {
    const AuthAccount ana = postwickAccount("a1", "ana@postwick.example");
    open({test::totpAccount("x1", "Trackforge"), ana});

    EXPECT_EQ(labelText("partyName"), "Postwick");
    EXPECT_EQ(labelText("partyHost"), QString::fromStdString(partyHost));
    EXPECT_EQ(labelText("accountLabel"), "ana@postwick.example");
    EXPECT_EQ(labelText("accountIssuer"), "Postwick \u00B7 enrolled");
    EXPECT_EQ(labelText("requestingDevice"), "Edge on Windows");
    EXPECT_EQ(labelText("approveOnlyIf"),
              "Approve only if you started this at " + QString::fromStdString(partyHost) + ".");
    // The four choices in the context's order, two per row, each half the width less 4.
    const std::vector<std::string> choices =
        buildMatchCodeChoices(payload->matchCode(), payload->channelId());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // Layout check: height 56 and width half the parent less 4, so a 400-pixel parent gives
        // 196; even indices start at x 0, so two tiles share a row.
        QAbstractButton* tile = codeTile(choices[i]);
        ASSERT_NE(tile, nullptr) << choices[i];
        EXPECT_EQ(tile->height(), 56);
        EXPECT_NEAR(tile->width(), tile->parentWidget()->width() / 2.0 - 4, 1.0);
        EXPECT_EQ(tile->x() == 0, i % 2 == 0) << choices[i];
    }
    EXPECT_FALSE(approveButton()->isEnabled());

    // A wrong pick followed by the right one leaves only the right tile checked.
    QTest::mouseClick(codeTile(wrongCode()), Qt::LeftButton);
    QTest::mouseClick(codeTile(payload->matchCode()), Qt::LeftButton);
    EXPECT_TRUE(codeTile(payload->matchCode())->isChecked());
    EXPECT_FALSE(codeTile(wrongCode())->isChecked());
    ASSERT_TRUE(approveButton()->isEnabled());
    QTest::mouseClick(approveButton(), Qt::LeftButton);

    ASSERT_TRUE(closed());
    EXPECT_EQ(**outcome, true);
    EXPECT_EQ(fixture.authenticator->reasons(), QStringList{"Approve sign-in to Postwick"});
    const std::vector<RecordedRequest> approvals = requestsFor("approve");
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0].method, "POST");
    const Json approval = parseJson(approvals[0].body);
    EXPECT_EQ(approval.at("accountLabel"), "ana@postwick.example");
    EXPECT_EQ(approval.at("matchCode"), payload->matchCode());
    // The TOTP must be the account's code at the frozen time kNow.
    EXPECT_EQ(approval.at("totp"), Totp::generate(ana, instantFromEpochSeconds(kNow)));
    // What the relying party checks: the signature over the challenge, under the sent key.
    const Bytes challenge = buildApprovalChallenge(
        *payload, DeepLinkUri::parse("https://" + partyHost), ana.label,
        approval.at("totp").get<std::string>(), approval.at("totpCounter").get<std::int64_t>());
    EXPECT_TRUE(Crypto::ed25519Verify(
        fromBase64Url(approval.at("credentialPublicKey").get<std::string>()), challenge,
        fromBase64Url(approval.at("signature").get<std::string>())));
    EXPECT_TRUE(requestsFor("reject").empty());
    EXPECT_TRUE(host.messages.isEmpty());
    // Depth 0 means the page popped itself off the host.
    EXPECT_EQ(host.depth(), 0);
}

// Approve with a wrong code posts a reject instead, skips device authentication, and closes with
// false and a message.
TEST_F(ApprovalScreen, AWrongPickRejectsWithoutDeviceAuthenticationAndClosesWithFalse) {
    open({postwickAccount("a1", "ana")});
    QTest::mouseClick(codeTile(wrongCode()), Qt::LeftButton);
    QTest::mouseClick(approveButton(), Qt::LeftButton);

    ASSERT_TRUE(closed());
    EXPECT_EQ(**outcome, false);
    EXPECT_EQ(requestsFor("reject").size(), 1u);
    EXPECT_TRUE(requestsFor("approve").empty());
    EXPECT_TRUE(fixture.authenticator->reasons().isEmpty());
    EXPECT_EQ(host.messages,
              QStringList{"That code does not match the website. Scan a new circle."});
}

TEST_F(ApprovalScreen, ARefusedAuthenticationOrARefusedApprovalKeepsThePageAndSaysWhy) {
    open({postwickAccount("a1", "ana")});
    // Refused device authentication stops before any request: the page stays on top, leaves the
    // busy state and keeps approve enabled for a retry.
    fixture.authenticator->setAnswer(false);
    QTest::mouseClick(codeTile(payload->matchCode()), Qt::LeftButton);
    QTest::mouseClick(approveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.messages.isEmpty(); }, 5000));
    EXPECT_EQ(host.messages,
              QStringList{"Unlock with your fingerprint or PIN to approve this sign-in."});
    EXPECT_TRUE(requestsFor("approve").empty());
    EXPECT_EQ(host.top(), screen.data());
    EXPECT_FALSE(screen->isBusy());
    EXPECT_TRUE(approveButton()->isEnabled());

    // The service's refusal is told in its own words; the page stays for another try.
    fixture.authenticator->setAnswer(true);
    // The next approve request gets a 403 with approval_denied, which maps to the sign-in-key
    // message; the page stays and the outcome stays unset.
    approveAnswer = json(403, R"({"error":"approval_denied"})");
    QTest::mouseClick(approveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.messages.size() == 2; }, 20000));
    EXPECT_EQ(host.messages.last(),
              "This service did not accept this phone's sign-in key. Approve from the original "
              "Corvane, or link that phone again so sign-in keys copy over.");
    EXPECT_EQ(requestsFor("approve").size(), 1u);
    EXPECT_EQ(host.top(), screen.data());
    // The busy state may end after the message appears, so it is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isBusy(); }, 5000));
    EXPECT_FALSE(outcome->has_value());
}

TEST_F(ApprovalScreen, WithoutAnyDeviceAuthenticationTheApprovalGoesStraightToTheService) {
    // Set before opening: with no device authentication the approval is posted without asking, so
    // no reason is recorded.
    fixture.authenticator->setSupported(false);
    open({postwickAccount("a1", "ana")});
    QTest::mouseClick(codeTile(payload->matchCode()), Qt::LeftButton);
    QTest::mouseClick(approveButton(), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_EQ(**outcome, true);
    EXPECT_TRUE(fixture.authenticator->reasons().isEmpty());
    EXPECT_EQ(requestsFor("approve").size(), 1u);
}

TEST_F(ApprovalScreen, TwoQuickPressesStartOneApproval) {
    open({postwickAccount("a1", "ana")});
    QTest::mouseClick(codeTile(payload->matchCode()), Qt::LeftButton);
    QTest::mouseClick(approveButton(), Qt::LeftButton);
    // The first press makes the page busy at once and disables both buttons; the following click,
    // approve() and reject() must all be ignored, leaving one authentication, one approval and no
    // rejection.
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(approveButton()->isEnabled());
    EXPECT_FALSE(rejectButton()->isEnabled());
    QTest::mouseClick(approveButton(), Qt::LeftButton);
    screen->approve();  // the action itself, as a second press that reached it would
    screen->reject();
    ASSERT_TRUE(closed());
    EXPECT_EQ(**outcome, true);
    EXPECT_EQ(fixture.authenticator->reasons().size(), 1);
    EXPECT_EQ(requestsFor("approve").size(), 1u);
    EXPECT_TRUE(requestsFor("reject").empty());
}

TEST_F(ApprovalScreen, ApproveNeedsOneDeterminedAccountAndAPickedCode) {
    // Approve needs a picked code and exactly one determined account; reject works in every case.
    const struct {
        const char* what;
        std::vector<AuthAccount> accounts;
        bool enabledWithCode;  // after a code is picked
    } cases[] = {
        {"none", {test::totpAccount("x1", "postwick")}, false},
        {"one", {postwickAccount("a1", "ana")}, true},
        {"two", {postwickAccount("a1", "ana"), postwickAccount("a2", "bo")}, false},
    };
    // The cases share one fixture and testbed: open replaces the vault each time, the outcome is
    // reset after each close, and the reject requests add up to three at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.accounts);
        // The no-account text shows only in the none case.
        EXPECT_EQ(!labelText("noAccountText").isEmpty(), std::string(c.what) == "none");
        EXPECT_FALSE(approveButton()->isEnabled());
        QTest::mouseClick(codeTile(payload->matchCode()), Qt::LeftButton);
        EXPECT_EQ(approveButton()->isEnabled(), c.enabledWithCode);
        EXPECT_TRUE(rejectButton()->isEnabled());
        if (c.accounts.size() == 2) {
            // Nothing is preselected; picking an account completes the choice.
            auto* bo = named<norrin::SettingsChoiceTile>("bo");
            ASSERT_NE(bo, nullptr);
            EXPECT_FALSE(bo->isSelected());
            QTest::mouseClick(bo, Qt::LeftButton);
            EXPECT_TRUE(bo->isSelected());
            EXPECT_TRUE(approveButton()->isEnabled());
            ASSERT_TRUE(screen->determinedAccount().has_value());
            EXPECT_EQ(screen->determinedAccount()->id, "a2");
        }
        // "Reject" works whatever the accounts.
        QTest::mouseClick(rejectButton(), Qt::LeftButton);
        ASSERT_TRUE(closed());
        EXPECT_EQ(**outcome, false);
        // Reset so that closed() waits for the next case's own outcome.
        outcome->reset();
    }
    EXPECT_EQ(requestsFor("reject").size(), 3u);
    EXPECT_TRUE(requestsFor("approve").empty());
}

TEST_F(ApprovalScreen, FailureCardsCloseWithoutAResult) {
    // The context cannot be had: the card says so, without the error itself.
    openBare();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->view() == ScanLoginApprovalScreen::View::contextFailed; }, 20000));
    EXPECT_EQ(labelText("approvalFailureText"),
              "This sign-in request could not be verified. It may have expired or come from an "
              "untrusted service.");
    QTest::mouseClick(named("Close"), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_FALSE(outcome->value().has_value());
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(ApprovalScreen, AVaultThatCannotOpenShowsItsCard) {
    // Breaking the vault before prepare seeds it makes the page reach the vault failure card even
    // though the context is served.
    fixture.breakVault();
    prepare({postwickAccount("a1", "ana")});
    openBare();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->view() == ScanLoginApprovalScreen::View::vaultFailed; }, 20000));
    EXPECT_EQ(labelText("approvalFailureText"),
              "Corvane could not open the encrypted account vault. This sign-in cannot be "
              "approved.");
}

TEST_F(ApprovalScreen, AnEmptyUserAgentHidesTheRequestingDevice) {
    open({postwickAccount("a1", "ana")}, "");
    // With an empty user agent the device card is absent from the page, not merely hidden.
    EXPECT_EQ(screen->findChild<QWidget*>("requestingDeviceCard"), nullptr);
}

// The scan dock's road through the application frame: the camera in sign-in mode reads the
// website's circle, the approval page opens for it, and an approval ends with the message.
TEST_F(ApprovalScreen, TheScanDockLeadsThroughTheCameraToTheApprovalPage) {
    // One back camera whose queued picture is the packet rendered as a 640-pixel PNG circle; the
    // container moves into CorvaneApp, while requests are still read from the testbed.
    auto rig = std::make_shared<FakeCameraRig>();
    rig->cameras = {{"back", "Back", true}};
    const std::vector<std::uint8_t> png =
        norrin::VisualCodeImageIo::rasterPacketPng(postwickPacket(), 640);
    const QByteArray circle(reinterpret_cast<const char*>(png.data()),
                            static_cast<qsizetype>(png.size()));
    rig->pictures.push_back(circle);
    fixture.cameraService = std::make_shared<FakeCameraService>(rig);
    prepare({postwickAccount("a1", "ana")});
    CorvaneApp app(fixture.takeContainer());
    // A 20 ms display time keeps snack messages short, and every shown message is recorded in
    // shown.
    app.messenger()->setDisplayTime(20);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.window()));
    QStringList shown;
    QObject::connect(app.messenger(), &SnackMessenger::messageShown,
                     [&shown](const QString& text) { shown.append(text); });
    const auto approvalPage = [&] {
        return qobject_cast<ScanLoginApprovalScreen*>(app.navigator()->currentPage());
    };

    ScanJewelDock* dock = app.home()->scanDock();
    ASSERT_TRUE(dock->isEnabled());
    QTest::mouseClick(dock, Qt::LeftButton);
    auto* camera = qobject_cast<CircularCodeCameraScreen*>(app.navigator()->currentPage());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->mode(), CircularCodeScanMode::signIn);
    // Up to 60 s for the camera to decode the circle and open the approval page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return approvalPage() != nullptr; }, 60000));
    screen = approvalPage();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->view() == ScanLoginApprovalScreen::View::approval; }, 20000));
    EXPECT_EQ(app.navigator()->depth(), 2);  // the camera page closed before this one opened

    // From the keyboard: Tab reaches the back button, the four codes and "Reject"; Space picks
    // the focused code and presses the focused button.
    QSet<QString> reached;
    // Focus starts at the page, and 20 Tab presses collect the accessible names of focused widgets
    // inside it; approve is absent from the expected set because it stays disabled until a code is
    // picked.
    screen->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QWidget* now = QApplication::focusWidget(); screen->isAncestorOf(now)) {
            reached.insert(now->accessibleName());
        }
    }
    QSet<QString> expected = {"Back", "Reject"};
    for (const std::string& code :
         buildMatchCodeChoices(payload->matchCode(), payload->channelId())) {
        expected.insert(QString::fromStdString("Match code " + code));
    }
    EXPECT_EQ(reached, expected);
    // Space on the focused code tile checks it, which enables approve; Space on approve then
    // approves, the page pops back to depth 1, and the message is shown.
    codeTile(payload->matchCode())->setFocus(Qt::TabFocusReason);
    QTest::keyClick(codeTile(payload->matchCode()), Qt::Key_Space);
    EXPECT_TRUE(codeTile(payload->matchCode())->isChecked());
    approveButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(approveButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.contains("Sign-in approved"); }, 20000));
    EXPECT_EQ(app.navigator()->depth(), 1);
    EXPECT_EQ(requestsFor("approve").size(), 1u);

    // Escape leaves the page as its back button does: no result, no message.
    rig->pictures.push_back(circle);
    QTest::mouseClick(dock, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return approvalPage() != nullptr &&
                   approvalPage()->view() == ScanLoginApprovalScreen::View::approval;
        },
        60000));
    // Escape pressed on the reject button leaves the page without a reject request or a new
    // message.
    QTest::keyClick(approvalPage()->findChild<QPushButton*>("rejectButton"), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.navigator()->depth() == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(shown, QStringList{"Sign-in approved"});
    EXPECT_TRUE(requestsFor("reject").empty());
}

// Turns a user agent into browser-on-platform text: empty gives empty, a known platform with no
// known browser gives Browser on that platform, and an unknown agent gives Browser on this device.
TEST(CompactScanUserAgent, NamesTheFirstKnownBrowserAndPlatform) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {kEdgeOnWindows, "Edge on Windows"},
        {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
         "Firefox on Linux"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120.0 Mobile "
         "Safari/537.36",
         "Chrome on Android"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 Version/17.2 "
         "Mobile/15E148 Safari/604.1",
         "Safari on iOS"},
        {"Mozilla/5.0 (iPad; CPU OS 17_2 like Mac OS X)", "Browser on iOS"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 Safari/605.1.15",
         "Safari on macOS"},
        {"curl/8.5.0", "Browser on this device"},
    };
    for (const auto& [agent, expected] : cases) {
        EXPECT_EQ(compactScanUserAgent(agent), expected) << agent;
    }
}

}  // namespace
}  // namespace corvane
