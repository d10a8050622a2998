// The sign-in approval page with fake data: a relying party answered in-process (loading for
// ever, refusing, or serving the request's context), a vault that cannot be opened, and vaults
// with no, one and two accounts the party trusts; a picked code; with and without the card of
// the requesting device.
#include <QAbstractButton>
#include <coroutine>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "gallery.h"
#include "gallery_window.h"
#include "net/http_client.h"
#include "norrin_ui/settings_choice_tile.h"
#include "scan_login/scan_login_payload.h"
#include "scan_login/trusted_relying_party.h"
#include "screens/scan_login_approval_screen.h"
#include "security/base64.h"
#include "state/manual_scheduler.h"

namespace corvane::gallery {
namespace {

// The gallery's fixed instant in Unix seconds. The request's times and the hand-driven clock both
// start from it, so the request is current when decoded.
constexpr std::int64_t kGalleryEpoch = 1'700'000'000;
const char* const kEdgeOnWindows =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0";

// A sign-in request of Postwick (party 2), valid for a minute around the gallery's time.
ScanLoginPayload postwickRequest(const Clock& clock) {
    // Starts as 77 zero bytes. Byte 5 is set to 2, the same party whose origin the fake service
    // reports, and bytes 8 to 55 get a fixed non-zero pattern so the page shows stable values.
    Bytes p(77, 0);
    std::copy_n("CVSI", 4, p.begin());
    p[4] = 1;
    p[5] = 2;
    for (int i = 8; i < 56; ++i) {
        p[i] = static_cast<std::uint8_t>(i * 11 + 3);
    }
    // Writes the low 32 bits of value big-endian: 0x01020304 becomes bytes 01 02 03 04 at
    // positions at to at+3.
    const auto put = [&p](std::size_t at, std::int64_t value) {
        for (int i = 0; i < 4; ++i) {
            p[at + i] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (24 - 8 * i));
        }
    };
    // These are offsets from the gallery's instant, written at 56 and 60; the clock passed to
    // decode stands at that instant, inside the span.
    put(56, kGalleryEpoch - 5);
    put(60, kGalleryEpoch + 55);
    return ScanLoginPayload::decode(p, clock);
}

enum class Party { silent, refusing, answering };

// The relying party's sign-in service, answered in-process: never, with 404, or with the
// request's context naming `userAgent`.
class GalleryRelyingParty final : public HttpClient {
  public:
    GalleryRelyingParty(Party party, ScanLoginPayload payload, std::string userAgent)
        : party_(party), payload_(std::move(payload)), userAgent_(std::move(userAgent)) {}
    // Closing on destruction resumes a suspended send, which then ends with its error instead of
    // staying suspended.
    ~GalleryRelyingParty() override { close(); }

    // Headers are set before branching, so the 404 answer also carries the JSON content type, with
    // an empty body.
    QCoro::Task<HttpResponse> send(HttpRequest /*request*/) override {
        HttpResponse response;
        response.headers = {{"Content-Type", "application/json"}};
        if (party_ == Party::silent) {
            // A silent party suspends here until close() resumes it, then fails as a closed client
            // would; nothing else resumes it.
            co_await Silence{this};
            throw StateError("The HTTP client was closed");
        }
        if (party_ == Party::refusing) {
            response.status = 404;
            co_return response;
        }
        Json context = Json::object();
        context["channelId"] = payload_.channelIdHex();
        // The origin is read from trusted party 2, the same party the request names, and the other
        // fields echo the request, so the screen gets a context that matches what it decoded.
        context["origin"] = "https://" + TrustedRelyingParties::shared().require(2).origin.host();
        context["browserPublicKey"] = toBase64UrlUnpadded(payload_.browserPublicKey());
        context["expiresAt"] = payload_.expiresAt();
        context["matchCode"] = payload_.matchCode();
        context["userAgent"] = userAgent_;
        response.status = 200;
        response.body = dumpCompact(context);
        co_return response;
    }
    // Ends the wait of a silent party.
    void close() override {
        if (waiting_) {
            // waiting_ is cleared before the resume, so a second close, or one made while the
            // resumed send runs, does nothing.
            std::exchange(waiting_, nullptr).resume();
        }
    }

  private:
    // The wait for an answer that never comes (until the client closes).
    struct Silence {
        GalleryRelyingParty* party;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { party->waiting_ = waiting; }
        void await_resume() const noexcept {}
    };

    Party party_;
    ScanLoginPayload payload_;
    std::string userAgent_;
    std::coroutine_handle<> waiting_;
};

AuthAccount account(const char* id, const char* issuer, const char* label) {
    AuthAccount a;
    a.id = id;
    a.issuer = issuer;
    a.label = label;
    a.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    return a;
}

struct Setup {
    // The defaults describe an answering party, no accounts, the browser user agent and a vault
    // that opens.
    Party party = Party::answering;
    std::vector<AuthAccount> accounts;
    std::string userAgent = kEdgeOnWindows;
    bool brokenVault = false;
};

QWidget* approvalPage(const Setup& setup) {
    // One hand-driven scheduler serves as both clock and scheduler and stands at the gallery's
    // instant; the request is decoded against it too.
    const auto time = std::make_shared<ManualScheduler>(instantFromEpochSeconds(kGalleryEpoch));
    const ScanLoginPayload payload = postwickRequest(*time);
    PlatformServices services;
    services.clock = time;
    services.scheduler = time;
    // The factory copies setup and payload, so each client it makes owns them after approvalPage
    // returns.
    services.httpClients = [setup, payload]() -> std::unique_ptr<HttpClient> {
        return std::make_unique<GalleryRelyingParty>(setup.party, payload, setup.userAgent);
    };
    if (setup.brokenVault) {
        // The co_return makes this lambda a coroutine, so the error travels in the returned task
        // instead of leaving the factory call.
        services.vaultFactory = []() -> QCoro::Task<std::shared_ptr<EncryptedVault>> {
            throw StateError("Encrypted vault exists but its OS-protected key is unavailable");
            co_return std::shared_ptr<EncryptedVault>();
        };
    }
    VaultContents contents;
    contents.accounts = setup.accounts;
    auto* board = new GalleryWindow(contents, std::move(services));
    board->push(new ScanLoginApprovalScreen(board->container(), *board, payload));
    return board;
}

// Assumes the page came from approvalPage; the cast yields null if the window's top screen is not
// the approval screen.
ScanLoginApprovalScreen* screenOf(QWidget* page) {
    return qobject_cast<ScanLoginApprovalScreen*>(static_cast<GalleryWindow*>(page)->top());
}

// Waits until the page shows something other than the loader.
void waitSettled(QWidget* page) {
    settle([page] { return screenOf(page)->view() != ScanLoginApprovalScreen::View::loading; });
}

// Picks the second account and the second code shown.
void pickAccountAndCode(QWidget* page) {
    waitSettled(page);
    const auto tiles = screenOf(page)->findChildren<norrin::SettingsChoiceTile*>();
    // The size checks let a page with fewer than two tiles or codes go on without clicking.
    if (tiles.size() > 1) {
        tiles.at(1)->click();
    }
    const auto codes = screenOf(page)->findChildren<QAbstractButton*>("matchCodeTile");
    if (codes.size() > 1) {
        codes.at(1)->click();
    }
}

// Two accounts Postwick trusts, and one of another issuer.
std::vector<AuthAccount> twoAccounts() {
    return {account("1", "Postwick", "mira@postwick.example"), account("2", "Trackforge", "mira"),
            account("3", "Postwick", "ops@northwind.dev")};
}

}  // namespace

QList<GalleryPage> approvalPages() {
    const QSize size(480, 900);
    return {
        {"approval_loading",
         size,
         [] {
             // There is no wait step, because with a silent party the loader is the state to show,
             // and it never gives way to an answer.
             return approvalPage({Party::silent, {}, kEdgeOnWindows, false});
         },
         {},
         {}},
        {"approval_context_failed",
         size,
         [] {
             return approvalPage({Party::refusing, {}, kEdgeOnWindows, false});
         },
         waitSettled,
         {}},
        {"approval_vault_failed",
         size,
         [] {
             // The party answers, but the vault factory throws, so the page shows the vault
             // failure.
             return approvalPage({Party::answering, {}, kEdgeOnWindows, true});
         },
         waitSettled,
         {}},
        {"approval_no_account",
         size,
         [] {
             // The only account is of another issuer, so the vault has none for the requesting
             // party.
             return approvalPage(
                 {Party::answering, {account("2", "Trackforge", "mira")}, kEdgeOnWindows, false});
         },
         waitSettled,
         {}},
        {"approval_one_account",
         size,
         [] {
             return approvalPage({Party::answering,
                                  {account("1", "Postwick", "mira@postwick.example")},
                                  kEdgeOnWindows,
                                  false});
         },
         waitSettled,
         {}},
        {"approval_two_accounts",
         size,
         [] {
             return approvalPage({Party::answering, twoAccounts(), kEdgeOnWindows, false});
         },
         waitSettled,
         {}},
        {"approval_picked",
         size,
         [] {
             // Same setup as the two-accounts page; pickAccountAndCode waits for it to settle,
             // then clicks.
             return approvalPage({Party::answering, twoAccounts(), kEdgeOnWindows, false});
         },
         pickAccountAndCode,
         {}},
        {"approval_no_device",
         size,
         [] {
             // With an empty user agent the answer carries an empty userAgent, which is the case
             // without the requesting device's card.
             return approvalPage({Party::answering,
                                  {account("1", "Postwick", "mira@postwick.example")},
                                  "",
                                  false});
         },
         waitSettled,
         {}},
    };
}

}  // namespace corvane::gallery
