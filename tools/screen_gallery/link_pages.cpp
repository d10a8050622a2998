// The "Link a device" page with fake data: a relay answered in-process (every upload and delete
// accepted, every download handing back one snapshot sealed under kPin), hand-driven time, and
// vaults that are empty or hold the receiver's own items.
#include <QLineEdit>
#include <QPointer>
#include <chrono>
#include <memory>
#include <string>

#include "core/json.h"
#include "device_link/device_link_crypto.h"
#include "device_link/device_link_payload.h"
#include "device_link/device_link_snapshot.h"
#include "gallery.h"
#include "gallery_window.h"
#include "net/http_client.h"
#include "norrin_ui/norrin_dialog.h"
#include "screens/corvane_visual_code.h"
#include "screens/link_device_screen.h"
#include "security/base64.h"
#include "state/manual_scheduler.h"

namespace corvane::gallery {
namespace {

constexpr std::int64_t kGalleryEpoch = 1'700'000'000;
constexpr const char* kPin = "042917";

// Waits up to `rounds` settles of two seconds each (sealing runs 200000 key-derivation rounds).
void settleLong(const std::function<bool()>& done, int rounds = 15) {
    for (int round = 0; round < rounds && !done(); ++round) {
        settle(done);
    }
}

// The sender's snapshot, sealed under kPin once: three accounts, two logins and two sign-in keys.
const std::string& sealedSnapshot() {
    static const std::string sealed = [] {
        DeviceLinkSnapshot snapshot;
        for (const char* issuer : {"Postwick", "Form Smith", "Mastodon"}) {
            snapshot.accounts.push_back(AuthAccount{
                issuer, issuer, "ana@example.com", "JBSWY3DPEHPK3PXP", TotpAlgorithm::sha1, 6, 30});
        }
        snapshot.logins.push_back(LoginItem{"l1", "Forum", "ana", "pw", "", ""});
        snapshot.logins.push_back(LoginItem{"l2", "Bank", "ana", "pw", "", ""});
        for (std::int64_t party : {2, 7}) {
            snapshot.scanLoginKeys.push_back(
                ScanLoginCredential{party, "ana@example.com", SecretBytes(Bytes(32, 0x42))});
        }
        std::string text;
        [](DeviceLinkSnapshot s, std::string& out) -> QCoro::Task<> {
            QCoro::Task<Bytes> sealing = DeviceLinkCrypto::seal(s.encode(), kPin);
            out = toBase64(co_await std::move(sealing));
        }(std::move(snapshot), text);
        settleLong([&] { return !text.empty(); });
        return text;
    }();
    return sealed;
}

// The relay, answered in-process.
class GalleryRelay final : public HttpClient {
  public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        HttpResponse response;
        response.status = request.method == "DELETE" ? 204 : 200;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = request.method == "GET"
                            ? R"({"encryptedBlob":")" + sealedSnapshot() + R"("})"
                            : std::string("{}");
        co_return response;
    }
    void close() override {}
};

// The page of the last board built, for the steps that pose and tidy it.
QPointer<LinkDeviceScreen> lastPage;
std::shared_ptr<ManualScheduler> lastTime;

QWidget* linkBoard(const VaultContents& contents) {
    PlatformServices services;
    lastTime = std::make_shared<ManualScheduler>(instantFromEpochSeconds(kGalleryEpoch));
    services.clock = lastTime;
    services.scheduler = lastTime;
    services.httpClients = [] { return std::make_unique<GalleryRelay>(); };
    auto* board = new GalleryWindow(contents, std::move(services));
    lastPage = LinkDeviceScreen::create(board->container(), *board);
    board->push(lastPage);
    return board;
}

VaultContents receiverVault() {
    VaultContents contents;
    contents.accounts.push_back(
        AuthAccount{"own", "Proton", "ana", "JBSWY3DPEHPK3PXP", TotpAlgorithm::sha1, 6, 30});
    return contents;
}

// A circle up, its raster painted, 188 seconds into its countdown.
void showCircle(QWidget* /*board*/) {
    lastPage->showCircle();
    settleLong([] { return !lastPage->busy() && lastPage->code() != nullptr; });
    settleLong([] { return lastPage->code()->hasRaster(); });
    for (int second = 0; second < 188; ++second) {
        lastTime->advance(std::chrono::seconds(1));
    }
}

// Scan mode with the PIN dialog open for a transfer of the gallery's time.
void askPin(QWidget* /*board*/, const QString& typed) {
    lastPage->setMode(LinkDeviceScreen::Mode::scan);
    const Bytes packet = DeviceLinkPayload::encode(Bytes(16, 0x01), Bytes(32, 0x02), kGalleryEpoch,
                                                   kGalleryEpoch + 600);
    lastPage->importPayload(DeviceLinkPayload::decode(packet, *lastTime));
    QLineEdit* field = nullptr;
    settle(
        [&] { return (field = lastPage->window()->findChild<QLineEdit*>("pinField")) != nullptr; });
    if (field != nullptr) {
        field->setText(typed);
    }
}

// Types kPin and lets the import run to the confirmation or the result.
void linkWithPin(QWidget* board) {
    askPin(board, kPin);
    if (auto* field = lastPage->window()->findChild<QLineEdit*>("pinField")) {
        QMetaObject::invokeMethod(field, "returnPressed");
    }
    settleLong([board] {
        return !lastPage->message().isEmpty() ||
               board->findChild<norrin::NorrinDialog*>("linkConfirmDialog") != nullptr;
    });
}

// Lets a renewal still running end before the board goes.
void afterRenewal() {
    settleLong([] { return !lastPage || !lastPage->busy(); });
}

}  // namespace

QList<GalleryPage> linkPages() {
    const QSize size(480, 1100);
    const QSize dialogSize(480, 820);
    return {
        {"link_before_first_circle", size, [] { return linkBoard({}); }, {}, {}},
        {"link_showing", size, [] { return linkBoard({}); }, showCircle, {}},
        {"link_renewing", size, [] { return linkBoard({}); },
         [](QWidget* board) {
             showCircle(board);
             for (int second = 188; second < 600; ++second) {
                 lastTime->advance(std::chrono::seconds(1));
             }
         },
         afterRenewal},
        {"link_scan",
         size,
         [] { return linkBoard({}); },
         [](QWidget*) { lastPage->setMode(LinkDeviceScreen::Mode::scan); },
         {}},
        {"link_pin_dialog",
         dialogSize,
         [] { return linkBoard({}); },
         [](QWidget* board) { askPin(board, "0429"); },
         {}},
        {"link_confirmation",
         dialogSize,
         [] { return linkBoard(receiverVault()); },
         linkWithPin,
         {}},
        {"link_result", size, [] { return linkBoard({}); }, linkWithPin, afterRenewal},
    };
}

}  // namespace corvane::gallery
