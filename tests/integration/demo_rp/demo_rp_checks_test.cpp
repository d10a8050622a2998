// The demo relying party against the program's side of the protocol: its packets decode with the
// program's decoders, its codes and challenge are the program's byte for byte, and every approval
// it must refuse is refused with an error code the program turns into the right text.
#include <gtest/gtest.h>

#include <atomic>

#include "core/corvane_payload.h"
#include "core/json.h"
#include "core/totp.h"
#include "demo_relying_party.h"
#include "scan_login/approval_challenge.h"
#include "scan_login/scan_login_client.h"
#include "scan_login/scan_login_payload.h"
#include "security/base64.h"
#include "security/crypto.h"
#include "sign_in_proof.h"

namespace corvane {
namespace {

constexpr std::int64_t kStart = 1'750'000'010;  // 10 s into a TOTP step
constexpr const char* kOrigin = "https://demo.norrin.example";

// Returns one fixed instant, so a decoder that checks expiry sees exactly the second the bed had
// when the clock was made.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(std::int64_t seconds) : now_(instantFromEpochSeconds(seconds)) {}
    Instant now() const override { return now_; }

  private:
    Instant now_;
};

// These must equal signInHttpError's texts character for character, so any change to the program's
// wording fails the approval cases.
const std::string kExpiredText = "This sign-in code expired. Open the app again for a new circle.";
const std::string kRejectedText = "Sign-in was rejected. Scan a new circle and try again.";
const std::string kKeyText =
    "This service did not accept this phone's sign-in key. Approve from the original Corvane, or "
    "link that phone again so sign-in keys copy over.";
const std::string kMatchText = "That code does not match the website. Scan a new circle.";

// Every request carries the same User-Agent header and loopback remote, so the cases differ only
// in method, target and body.
server::Request request(std::string method, std::string target, std::string body = {}) {
    server::Request r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.body = std::move(body);
    r.headers = {{"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0.0.0 Safari/537.36"}};
    r.remote = "127.0.0.1";
    return r;
}

// The party on a clock the test moves, with one enrolled account and the program's view of it.
struct PartyBed {
    // The party reads its clock through this lambda on each call. Moving `now` therefore shifts
    // the party's time without rebuilding it. `now` is declared before `party`, so it is
    // initialised before the constructor can read it.
    PartyBed() : party(demo::DemoPartySettings{}, [this] { return now.load(); }) {}

    // Enrolls `label` and returns the account as the program stores it after the scan.
    AuthAccount enroll(const std::string& label) {
        // Decoding on a FixedClock at the bed's current second makes the program judge the packet
        // at the same time the party issued it.
        return CorvanePayload::decode(party.enroll(label), FixedClock(now));
    }
    // Opens a sign-in and returns its packet as the program decodes it.
    ScanLoginPayload openSignIn() {
        // Each call overwrites `opened`, so `opened` always describes the latest sign-in. Later
        // checks of channel state and watch token refer to that one.
        opened = party.openSignIn("Chrome");
        return ScanLoginPayload::decode(opened.packet, FixedClock(now));
    }
    // The approval the program sends, made as the program makes it: the code of `counter`
    // (default: the current step), the challenge over `label`, signed by `seed`.
    Json approval(const ScanLoginPayload& payload, const AuthAccount& account,
                  const SecretBytes& seed, std::optional<std::int64_t> counter = {}) const {
        // The default step is now / 30, which is 58,333,333 at kStart. An explicit counter drives
        // both the code and the challenge, so a stale or future step stays self-consistent and
        // only the party's window check can refuse it.
        const std::int64_t step = counter.value_or(now / 30);
        const std::string code = Totp::generate(account, instantFromEpochSeconds(step * 30));
        const Bytes challenge =
            buildApprovalChallenge(payload, DeepLinkUri::parse(kOrigin), account.label, code, step);
        Json body = Json::object();
        body["protocol"] = "CVSI/1";
        body["accountLabel"] = account.label;
        body["totp"] = code;
        body["totpCounter"] = step;
        body["matchCode"] = payload.matchCode();
        // The public key is derived from the same seed that signs, so a different seed also sends
        // a different key.
        body["credentialPublicKey"] = toBase64UrlUnpadded(Crypto::ed25519PublicKey(seed));
        body["signature"] = toBase64UrlUnpadded(Crypto::ed25519Sign(seed, challenge));
        return body;
    }
    server::Reply post(const ScanLoginPayload& payload, const std::string& action,
                       const Json& body) {
        // Posts to the channel's action path, named by its hex id, with a compact JSON body.
        return party.handle(
            request("POST", "/api/auth/scan/channel/" + payload.channelIdHex() + "/" + action,
                    dumpCompact(body)));
    }

    // Atomic so that the party's lambda and the tests' `+=` act on one shared value.
    std::atomic<std::int64_t> now{kStart};
    demo::DemoRelyingParty party;
    demo::DemoRelyingParty::OpenedSignIn opened;
};

// Returns "" when the reply body has no "error" member, which success bodies here lack.
std::string errorCode(const server::Reply& reply) {
    const Json body = parseJson(reply.body);
    return body.contains("error") ? body.at("error").get<std::string>() : "";
}

TEST(DemoRelyingParty, PacketsCodesAndChallengeAreTheProgramsOwn) {
    PartyBed bed;
    const AuthAccount ana = bed.enroll("ana@demo");
    EXPECT_EQ(ana.issuer, "Corvane Demo");
    EXPECT_EQ(ana.label, "ana@demo");
    EXPECT_EQ(ana.digits, 6);
    EXPECT_EQ(ana.period, 30);
    const Bytes secret = Totp::decodeBase32(ana.secret);
    ASSERT_EQ(secret.size(), 20u);
    // Counters 0 and 1 exercise the smallest inputs, while kStart / 30 and a step seven ahead
    // exercise realistic ones. The demo's code and the program's must agree for each.
    for (const std::int64_t counter :
         std::vector<std::int64_t>{0, 1, kStart / 30, kStart / 30 + 7}) {
        EXPECT_EQ(demo::totpCode(secret, static_cast<std::uint64_t>(counter)),
                  Totp::generate(ana, instantFromEpochSeconds(counter * 30)))
            << counter;
    }
    // RFC 6238's SHA-1 vector at T = 59 s.
    EXPECT_EQ(demo::totpCode(bytesOf("12345678901234567890"), 1), "287082");

    const ScanLoginPayload payload = bed.openSignIn();
    // Party id 3 is what the demo's settings put in the packet. The TrustedRelyingParty built
    // below must carry the same id for readContext to accept it.
    EXPECT_EQ(payload.relyingPartyId(), 3);
    EXPECT_EQ(payload.channelIdHex(), bed.opened.channelId);
    // The packet lives exactly 60 seconds from opening, which the "expired channel" case relies
    // on.
    EXPECT_EQ(payload.expiresAt(), kStart + 60);
    EXPECT_EQ(payload.matchCode(), bed.opened.matchCode);
    // Labels include a one-letter one and a non-ASCII one, and codes include 6 and 8 digits.
    // Encoding differences in lengths or bytes would therefore show up as a mismatch.
    for (const std::string label : {"ana@demo", "b", "Ünïcödé"}) {
        for (const std::string code : {"123456", "00000000"}) {
            EXPECT_EQ(
                demo::approvalChallenge(3, payload.channelId(), payload.browserPublicKey(),
                                        payload.expiresAt(), kOrigin, label, code, 58'333'667),
                buildApprovalChallenge(payload, DeepLinkUri::parse(kOrigin), label, code,
                                       58'333'667))
                << label << " " << code;
        }
    }

    // The context answers every member the program checks, and the program accepts it.
    const server::Reply context = bed.party.handle(
        request("GET", "/api/auth/scan/channel/" + payload.channelIdHex() + "/context"));
    ASSERT_EQ(context.status, 200) << context.body;
    // readContext checks the context against both the packet and this trusted entry. Its origin
    // must be kOrigin, the origin the challenges are built with.
    TrustedRelyingParty party{3, "Corvane Demo", DeepLinkUri::parse(kOrigin), "Corvane Demo"};
    const ScanLoginContext checked =
        ScanLoginClient::readContext(parseJson(context.body), payload, party);
    EXPECT_EQ(checked.matchCode, payload.matchCode());
    EXPECT_EQ(checked.userAgent, "Chrome");
}

TEST(DemoRelyingParty, EnrollmentRefusesUnusableAndTakenLabels) {
    PartyBed bed;
    bed.enroll("ana");
    // The refused labels are empty, padded at either end, 27 characters long, or carrying a
    // control character. Together with the 26-character label accepted below, this pins the length
    // limit at 26.
    for (const std::string& label :
         std::vector<std::string>{"", " ana", "ana ", std::string(27, 'x'), "tab\there"}) {
        const server::Reply reply = bed.party.handle(
            request("POST", "/api/demo/enrollments", dumpCompact(Json{{"label", label}})));
        EXPECT_EQ(reply.status, 400) << label;
        EXPECT_EQ(errorCode(reply), "invalid_label") << label;
    }
    const server::Reply taken =
        bed.party.handle(request("POST", "/api/demo/enrollments", R"({"label":"ana"})"));
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(errorCode(taken), "label_taken");
    // Only "ana" is enrolled, so this label is refused for nothing but its length, if at all.
    const server::Reply fits = bed.party.handle(request(
        "POST", "/api/demo/enrollments", dumpCompact(Json{{"label", std::string(26, 'x')}})));
    EXPECT_EQ(fits.status, 201) << fits.body;
}

// One approval the party must refuse, or accept, and what the program then shows.
struct ApprovalCase {
    const char* name;
    // Runs the case's steps and returns the last reply.
    std::function<server::Reply(PartyBed&, const AuthAccount&, const SecretBytes&)> run;
    int status;
    std::string code;        // the "error" member; "" for a success
    std::string text;        // the program's text for the refusal; "" for a success
    // Checked against the channel in bed.opened, the last one the case opened.
    demo::ChannelState end;  // how the last channel opened ended
};

TEST(DemoRelyingParty, ApprovalsAreCheckedAsARelyingPartyMust) {
    // One fixed 32-byte seed serves every case. Only "changed public key" signs with a second
    // seed, which sends a different public key.
    const SecretBytes seed(Bytes(32, 0x11));
    const std::vector<ApprovalCase> cases = {
        {"valid approval",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             return bed.post(p, "approve", bed.approval(p, ana, key));
         },
         200, "", "", demo::ChannelState::approved},
        {"one step behind",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             // A step one behind is inside the party's window.
             return bed.post(p, "approve", bed.approval(p, ana, key, bed.now / 30 - 1));
         },
         200, "", "", demo::ChannelState::approved},
        {"replayed approval",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             const Json body = bed.approval(p, ana, key);
             EXPECT_EQ(bed.post(p, "approve", body).status, 200);
             // The same body again after success finds the channel already closed, and the refusal
             // is 404, not a replay code.
             return bed.post(p, "approve", body);
         },
         404, "channel_not_found", kExpiredText, demo::ChannelState::approved},
        {"counter used before",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload first = bed.openSignIn();
             EXPECT_EQ(bed.post(first, "approve", bed.approval(first, ana, key)).status, 200);
             const ScanLoginPayload second = bed.openSignIn();
             // A new channel in the same step reuses the code's counter, which the party refuses
             // even though the channel is fresh.
             return bed.post(second, "approve", bed.approval(second, ana, key));
         },
         403, "totp_replayed", kRejectedText, demo::ChannelState::refused},
        {"wrong counter",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             Json body = bed.approval(p, ana, key);
             body["totpCounter"] = bed.now / 30 + 1;  // in the window, but not the code's step
             return bed.post(p, "approve", body);
         },
         403, "totp_invalid", kRejectedText, demo::ChannelState::refused},
        {"counter two steps behind",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             // Two steps behind and two ahead both fall outside the window, while one behind is
             // accepted above.
             return bed.post(p, "approve", bed.approval(p, ana, key, bed.now / 30 - 2));
         },
         403, "totp_out_of_window", kRejectedText, demo::ChannelState::refused},
        {"counter two steps ahead",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             return bed.post(p, "approve", bed.approval(p, ana, key, bed.now / 30 + 2));
         },
         403, "totp_out_of_window", kRejectedText, demo::ChannelState::refused},
        {"wrong label",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             AuthAccount stranger = ana;
             // This account has the same secret and a valid code, so only the label is wrong.
             stranger.label = "bob";  // same secret, never enrolled here
             return bed.post(p, "approve", bed.approval(p, stranger, key));
         },
         403, "account_not_enrolled", kRejectedText, demo::ChannelState::refused},
        {"changed public key",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload first = bed.openSignIn();
             EXPECT_EQ(bed.post(first, "approve", bed.approval(first, ana, key)).status, 200);
             // Moving 30 s ahead gives the second approval a fresh step. Otherwise the reused
             // counter would be refused as totp_replayed before the key is checked.
             bed.now += 30;
             const ScanLoginPayload second = bed.openSignIn();
             const SecretBytes other(Bytes(32, 0x22));
             return bed.post(second, "approve", bed.approval(second, ana, other));
         },
         403, "approval_denied", kKeyText, demo::ChannelState::refused},
        {"signature over another challenge",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload other = bed.openSignIn();
             const ScanLoginPayload p = bed.openSignIn();
             // The signature and code are made for the other channel's challenge, but the match
             // code is set to p's, so the match code passes and only the signature can fail.
             Json body = bed.approval(other, ana, key);
             body["matchCode"] = p.matchCode();
             return bed.post(p, "approve", body);
         },
         403, "signature_invalid", kRejectedText, demo::ChannelState::refused},
        {"expired channel",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             const Json body = bed.approval(p, ana, key);
             // 60 s lands exactly on expiresAt, the first second the packet counts as expired, so
             // the party answers 410 and marks the channel expired.
             bed.now += 60;  // the packet is dead from its expiry second on
             return bed.post(p, "approve", body);
         },
         410, "channel_not_found", kExpiredText, demo::ChannelState::expired},
        {"wrong match code",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             Json body = bed.approval(p, ana, key);
             // Writes every choice that differs from the real code, so the last differing one is
             // sent.
             for (const std::string& choice : buildMatchCodeChoices(p.matchCode(), p.channelId())) {
                 if (choice != p.matchCode()) {
                     body["matchCode"] = choice;
                 }
             }
             return bed.post(p, "approve", body);
         },
         400, "match_code_mismatch", kMatchText, demo::ChannelState::refused},
        {"another protocol",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             Json body = bed.approval(p, ana, key);
             body["protocol"] = "CVSI/2";
             return bed.post(p, "approve", body);
         },
         400, "malformed_approval", kRejectedText, demo::ChannelState::refused},
        {"approval after a rejection",
         [](PartyBed& bed, const AuthAccount& ana, const SecretBytes& key) {
             const ScanLoginPayload p = bed.openSignIn();
             // A rejected channel is closed. The later approval finds no channel and gets 404,
             // while its state stays rejected.
             EXPECT_EQ(bed.post(p, "reject", Json::object()).status, 200);
             return bed.post(p, "approve", bed.approval(p, ana, key));
         },
         404, "channel_not_found", kExpiredText, demo::ChannelState::rejected},
    };
    // A fresh bed per case keeps used counters, enrollments and channel states from leaking
    // between cases.
    for (const ApprovalCase& c : cases) {
        PartyBed bed;
        const AuthAccount ana = bed.enroll("ana@demo");
        const server::Reply reply = c.run(bed, ana, seed);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        // A channel ends with its first approval call, whatever the outcome.
        const auto [state, label] = bed.party.channelState(bed.opened.channelId);
        EXPECT_EQ(state, c.end) << c.name;
        EXPECT_EQ(label, c.end == demo::ChannelState::approved ? "ana@demo" : "") << c.name;
        if (c.status != 200) {
            EXPECT_EQ(errorCode(reply), c.code) << c.name;
            // The program's text is derived from the status and the body's error code together, so
            // both must match what the program expects.
            EXPECT_EQ(ScanLoginClient::signInHttpError(reply.status, reply.body), c.text) << c.name;
        }
    }
}

TEST(DemoRelyingParty, TheBrowserLearnsTheEndOnlyWithItsWatchToken) {
    PartyBed bed;
    const AuthAccount ana = bed.enroll("ana@demo");
    const ScanLoginPayload payload = bed.openSignIn();
    const std::string watchPath = "/api/demo/sign-ins/" + bed.opened.channelId + "?watch=";
    // A watch token whose first two characters are replaced by "00" is treated like an unknown
    // sign-in and gets 404.
    EXPECT_EQ(
        bed.party.handle(request("GET", watchPath + "00" + bed.opened.watch.substr(2))).status,
        404);
    // While waiting, the reply holds only the state and no label. The label appears only after
    // approval, as the next check shows.
    EXPECT_EQ(parseJson(bed.party.handle(request("GET", watchPath + bed.opened.watch)).body),
              Json({{"state", "waiting"}}));
    const SecretBytes seed(Bytes(32, 0x33));
    ASSERT_EQ(bed.post(payload, "approve", bed.approval(payload, ana, seed)).status, 200);
    EXPECT_EQ(parseJson(bed.party.handle(request("GET", watchPath + bed.opened.watch)).body),
              Json({{"state", "approved"}, {"label", "ana@demo"}}));
}

}  // namespace
}  // namespace corvane
