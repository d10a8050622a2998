/*
 * Tests ScanLoginClient against one HTTPS test server that plays both the relying parties and the
 * Corvane service. ClientBed wires the client to an in-memory secure store, a table holding
 * Postwick (2) and Form Smith (7), a directory that can fetch more parties, and a fixed clock.
 * Each test scripts the server by setting respond. The client loads a sign-in context from the
 * party's channel and checks it against the scanned payload. That context is then used either to
 * approve, which creates or reuses one Ed25519 seed per party and label, signs a challenge and
 * posts it, or to reject. Failures are compared as the user-facing text of the thrown error.
 */
#include <gtest/gtest.h>

#include <functional>

#include "await_task.h"
#include "core/error.h"
#include "core/text.h"
#include "core/totp.h"
#include "net/https_testbed.h"
#include "scan_login/approval_challenge.h"
#include "scan_login/scan_login_client.h"
#include "scan_login/scan_login_exception.h"
#include "security/crypto.h"
#include "security/in_memory_secure_store.h"
#include "sign_in_fixtures.h"

namespace corvane {
namespace {

using namespace testing;
using test::awaitTask;
using test::HttpsTestbed;
using test::RecordedRequest;
using test::ScriptedResponse;

// Host of the service that serves the relying-party directory.
constexpr const char* kService = "corvane.norrin.example";

// Takes the body as raw text, so a test can send invalid JSON or values that are not objects.
ScriptedResponse json(int status, const std::string& body) {
    ScriptedResponse answer;
    answer.status = status;
    answer.reason = "Status";
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = body;
    return answer;
}

// A real client that keeps a copy of every request its user sends.
class RecordingClient final : public HttpClient {
  public:
    // sent is owned by the bed, so the records survive the client.
    RecordingClient(HttpClientOptions options, std::vector<HttpRequest>& sent)
        : inner_(options), sent_(sent) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // Copies the request before forwarding, since forwarding moves it.
        sent_.push_back(request);
        return inner_.send(std::move(request));
    }
    void close() override { inner_.close(); }

  private:
    QtHttpClient inner_;
    std::vector<HttpRequest>& sent_;
};

// A relying party and the vendor service behind one test server, a table holding Postwick
// (2) and Form Smith (7), and a client with an in-memory secure store.
struct ClientBed {
    // Only the client's own channel calls go through RecordingClient. The directory gets its own
    // factory of plain clients, so sent never holds directory fetches. Members are built in
    // declaration order, so sent and store exist before client.
    ClientBed()
        : bed({"mail.norrin.example", "forms.apps.norrin.example", "quarry.norrin.example",
               "corvane.norrin.example"}),
          table({partyAt(2, "https://mail.norrin.example", "Postwick"),
                 partyAt(7, "https://forms.apps.norrin.example", "Form Smith")},
                kDomain),
          clock(kNow),
          store(std::make_shared<InMemorySecureStore>()),
          client(std::make_unique<RecordingClient>(bed.clientOptions(), sent),
                 OsScanLoginKeyStore(store), table,
                 RelyingPartyDirectory(QtHttpClient::factory(bed.clientOptions()), table, kService,
                                       testTrust().verificationKey, clock),
                 clock) {
        bed.server.setResponder([this](const RecordedRequest& request) {
            // respond is read on each request, so a test can set it after construction. While it
            // is empty, every path answers 404 with an empty body.
            return respond ? respond(request) : json(404, "");
        });
    }

    HttpsTestbed bed;
    TrustedRelyingParties table;
    FixedClock clock;
    std::shared_ptr<InMemorySecureStore> store;
    std::vector<HttpRequest> sent;
    ScanLoginClient client;
    std::function<ScriptedResponse(const RecordedRequest&)> respond;
};

template <typename Task>
std::string failureText(Task task) {
    try {
        awaitTask(std::move(task));
    } catch (const CorvaneError& error) {
        return error.textForm();
    }
    return "(no error)";
}

ScanLoginContext contextOf(const Json& object, const ScanLoginPayload& payload) {
    // readContext is static, so context checks run without any network.
    return ScanLoginClient::readContext(object, payload,
                                        partyAt(2, "https://mail.norrin.example", "Postwick"));
}

TEST(ScanLoginClient, LoadsTheContextFromThePartysChannel) {
    ClientBed s;
    const ScanLoginPayload payload = signInPayload(2);
    s.respond = [&](const RecordedRequest&) { return json(200, dumpCompact(contextFor(payload))); };

    const ScanLoginContext context = awaitTask(s.client.loadContext(payload));

    EXPECT_EQ(context.party.id, 2);
    EXPECT_EQ(context.origin.host(), "mail.norrin.example");
    EXPECT_EQ(context.userAgent, "Firefox on Linux");
    EXPECT_EQ(context.matchCode, payload.matchCode());
    // The expected choices are the set built locally from this code and channel.
    EXPECT_EQ(context.matchChoices,
              buildMatchCodeChoices(payload.matchCode(), payload.channelId()));
    ASSERT_EQ(s.bed.server.requests().size(), 1u);
    const auto& request = s.bed.server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    // The channel id appears in hex in the path, and the request goes to the party's own origin.
    EXPECT_EQ(request.target, "/api/auth/scan/channel/" + payload.channelIdHex() + "/context");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // Postwick is already in the table, so no directory fetch happens and only the party host is
    // contacted.
    EXPECT_EQ(s.bed.proxy.connectTargets(), std::vector<std::string>{"mail.norrin.example:443"});
}

// Case order mirrors check order: type errors come before comparison with the payload, which comes
// before decoding the browser key. Capitalised hex, an explicit :443, a trailing slash with an
// upper-case host, and a missing or null userAgent are all accepted.
TEST(ScanLoginClient, ContextChecksInTheirOrder) {
    const ScanLoginPayload payload = signInPayload(2);
    const std::string otherKey = toBase64UrlUnpadded(Bytes(32, 0x01));
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        const char* error;  // null: the context is accepted
    };
    const std::vector<Case> cases = {
        {"channel id in capitals",
         [](Json& c) { c["channelId"] = toUpperAscii(c["channelId"].get<std::string>()); },
         nullptr},
        {"port 443 written out", [](Json& c) { c["origin"] = "https://mail.norrin.example:443"; },
         nullptr},
        {"origin with a slash", [](Json& c) { c["origin"] = "https://MAIL.norrin.example/"; },
         nullptr},
        {"no user agent", [](Json& c) { c.erase("userAgent"); }, nullptr},
        {"null user agent", [](Json& c) { c["userAgent"] = nullptr; }, nullptr},
        {"origin with a path", [](Json& c) { c["origin"] = "https://mail.norrin.example/login"; },
         "Format error: Invalid relying-party origin"},
        {"user agent a number", [](Json& c) { c["userAgent"] = 5; },
         "Format error: Malformed sign-in context"},
        {"expiry as text", [](Json& c) { c["expiresAt"] = "1"; },
         "Format error: Malformed sign-in context"},
        {"no browser key", [](Json& c) { c.erase("browserPublicKey"); },
         "Format error: Malformed sign-in context"},
        {"malformed before mismatched",
         [](Json& c) {
             // The number matchCode yields the malformed error, not the mismatch the other origin
             // would cause.
             c["origin"] = "https://evil.norrin.example";
             c["matchCode"] = 12;
         },
         "Format error: Malformed sign-in context"},
        {"other host", [](Json& c) { c["origin"] = "https://forms.apps.norrin.example"; },
         "Format error: Sign-in context does not match this code"},
        {"other port", [](Json& c) { c["origin"] = "https://mail.norrin.example:8443"; },
         "Format error: Sign-in context does not match this code"},
        {"unreadable origin", [](Json& c) { c["origin"] = "https://mail.norrin.example:99999"; },
         "Format error: Sign-in context does not match this code"},
        {"other channel", [](Json& c) { c["channelId"] = std::string(32, '0'); },
         "Format error: Sign-in context does not match this code"},
        {"other expiry", [](Json& c) { c["expiresAt"] = c["expiresAt"].get<std::int64_t>() + 1; },
         "Format error: Sign-in context does not match this code"},
        {"other match code",
         [&](Json& c) { c["matchCode"] = payload.matchCode() == "00" ? "01" : "00"; },
         "Format error: Sign-in context does not match this code"},
        {"mismatch before the key",
         [](Json& c) {
             // A mismatched expiry plus an undecodable key reports the mismatch, so the key is
             // decoded only after the payload comparison.
             c["expiresAt"] = 1;
             c["browserPublicKey"] = "=";
         },
         "Format error: Sign-in context does not match this code"},
        {"padded key",
         [](Json& c) { c["browserPublicKey"] = c["browserPublicKey"].get<std::string>() + "="; },
         "Format error: Invalid sign-in key encoding"},
        {"empty key", [](Json& c) { c["browserPublicKey"] = ""; },
         "Format error: Invalid sign-in key encoding"},
        {"31-byte key", [](Json& c) { c["browserPublicKey"] = toBase64UrlUnpadded(Bytes(31, 1)); },
         "Format error: Invalid sign-in key length"},
        {"other key", [&](Json& c) { c["browserPublicKey"] = otherKey; },
         "Format error: Sign-in browser key does not match"},
    };
    // An origin with a path has its own "Invalid" error, while an unreadable port counts as a
    // mismatch. A padded or empty key fails on encoding, 31 bytes fails on length, and a valid key
    // of another value fails on the match.
    for (const auto& c : cases) {
        Json object = contextFor(payload);
        c.change(object);
        std::string outcome = "(accepted)";
        try {
            contextOf(object, payload);
        } catch (const CorvaneError& error) {
            outcome = error.textForm();
        }
        // A null error in the table means the context must be accepted.
        EXPECT_EQ(outcome, c.error ? c.error : "(accepted)") << c.what;
    }
}

// Service choices replace the local ones only when they are four distinct two-digit texts that
// include the code. Non-text entries are dropped first, as the case with 42 shows.
TEST(ScanLoginClient, MatchChoicesFromTheServiceOnlyWhenValid) {
    const ScanLoginPayload payload = signInPayload(2);
    const std::string code = payload.matchCode();
    const auto local = buildMatchCodeChoices(code, payload.channelId());
    std::vector<std::string> others;
    // Collects four two-digit texts other than the code: n = 3 gives "03", and the code itself is
    // skipped.
    for (int n = 0; others.size() < 4; ++n) {
        const std::string text = (n < 10 ? "0" : "") + std::to_string(n);
        if (text != code) {
            others.push_back(text);
        }
    }
    const struct {
        const char* what;
        Json offered;
        std::vector<std::string> expected;
    } cases[] = {
        {"three entries", Json::array({others[0], code, others[1]}), local},
        {"a duplicate", Json::array({others[0], code, others[1], others[1]}), local},
        {"a single digit", Json::array({others[0], code, others[1], "7"}), local},
        {"without the code", Json::array({others[0], others[1], others[2], others[3]}), local},
        {"not an array", Json("13,14,15,16"), local},
        {"four texts and a number",
         Json::array({others[2], 42, code, others[0], others[1]}),
         {others[2], code, others[0], others[1]}},
    };
    for (const auto& c : cases) {
        Json object = contextFor(payload);
        object["matchChoices"] = c.offered;
        EXPECT_EQ(contextOf(object, payload).matchChoices, c.expected) << c.what;
    }
}

// Each response to reject must become one fixed user text. A string error code picks the text
// ahead of the status, so 410 with match_code_mismatch is not "expired". A non-string code or a
// non-object body falls back on the status. 404 and 410 read as expired, while 302, 199 and 400
// without a usable code read as rejected.
TEST(ScanLoginClient, RefusalsBecomeTheirUserTexts) {
    const std::string rejected = "Sign-in was rejected. Scan a new circle and try again.";
    const std::string expired = "This sign-in code expired. Open the app again for a new circle.";
    const struct {
        int status;
        std::string body;
        std::string text;
    } cases[] = {
        {302, "", rejected},
        {410, "", expired},
        {404, "not json", expired},
        {500, R"({"error":"totp_encryption_unavailable"})",
         "The service cannot check codes right now. Try again in a minute."},
        {400, R"({"error":5})", rejected},
        {403, R"({"error":"approval_denied"})",
         "This service did not accept this phone's sign-in key. Approve from the original "
         "Corvane, or link that phone again so sign-in keys copy over."},
        {410, R"({"error":"match_code_mismatch"})",
         "That code does not match the website. Scan a new circle."},
        {400, R"({"error":"channel_not_found"})", expired},
        {400, R"(["error","channel_not_found"])", rejected},
        {199, "", rejected},
    };
    ClientBed s;
    const ScanLoginPayload payload = signInPayload(2);
    for (const auto& c : cases) {
        // The lambda captures c by reference and is replaced each round, so each request sees the
        // current case.
        s.respond = [&](const RecordedRequest&) {
            ScriptedResponse answer = json(c.status, c.body);
            // A redirect with a Location header; the request count below shows it is not followed.
            if (c.status == 302) {
                answer.headers.emplace_back("Location", "https://mail.norrin.example/elsewhere");
            }
            return answer;
        };
        // One bed serves every case, so requests are counted from this point.
        const std::size_t before = s.bed.server.requests().size();
        std::string outcome;
        try {
            awaitTask(s.client.reject(payload));
            outcome = "(no error)";
        } catch (const ScanLoginException& error) {
            outcome = error.textForm();
        }
        EXPECT_EQ(outcome, c.text) << c.status << " " << c.body;
        EXPECT_EQ(s.bed.server.requests().size(), before + 1) << c.status;
    }
    // The last case's request shows the shape every reject shares: a POST of "{}" as UTF-8 JSON.
    const auto& request = s.bed.server.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/auth/scan/channel/" + payload.channelIdHex() + "/reject");
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.body, "{}");
}

// A 200 answer is still parsed. An empty object is success, other JSON values are a malformed
// response, and text that is not JSON fails in parsing.
TEST(ScanLoginClient, ResponsesThatAreNotObjects) {
    ClientBed s;
    const ScanLoginPayload payload = signInPayload(2);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "(no error)"},
        {"[]", "Format error: Malformed sign-in service response"},
        {"\"ok\"", "Format error: Malformed sign-in service response"},
        {"ok", "Format error: Invalid JSON"},
    };
    for (const auto& [body, text] : cases) {
        // The init-capture copies body, so the lambda owns its text.
        s.respond = [body = body](const RecordedRequest&) { return json(200, body); };
        EXPECT_EQ(failureText(s.client.reject(payload)), text) << body;
    }
}

// Origins with user info or a fragment enter the table through mergeDirectory, yet the client
// refuses them before opening any connection.
TEST(ScanLoginClient, EndpointsWithUserInfoOrFragmentAreRefusedUnsent) {
    for (const char* origin :
         {"https://u@quarry.norrin.example", "https://quarry.norrin.example#f"}) {
        ClientBed s;
        s.table.mergeDirectory({partyAt(3, origin, "Quarry")});
        // Proves the party is trusted, so the refusal comes from the endpoint check rather than a
        // failed lookup.
        ASSERT_NO_THROW(s.table.require(3)) << origin;
        EXPECT_EQ(failureText(s.client.reject(signInPayload(3))),
                  "Format error: Untrusted sign-in endpoint")
            << origin;
        EXPECT_TRUE(s.bed.server.requests().empty()) << origin;
    }
}

// Party 3 is not in the table, so loadContext first fetches the directory from the service and
// merges Quarry, then asks Quarry's host; the connect targets show that order.
TEST(ScanLoginClient, AnUnknownPartyFetchesTheDirectoryOnce) {
    ClientBed s;
    const ScanLoginPayload payload = signInPayload(3);
    const Json directory = signedDocument(
        kNow, Json::array({row(3, "Quarry", "https://quarry.norrin.example", "Quarry")}));
    s.respond = [&](const RecordedRequest& request) {
        if (request.target == "/api/corvane/relying-parties") {
            return json(200, dumpCompact(directory));
        }
        return json(200, dumpCompact(contextFor(payload, "https://quarry.norrin.example")));
    };
    EXPECT_EQ(awaitTask(s.client.loadContext(payload)).party.name, "Quarry");
    EXPECT_EQ(
        s.bed.proxy.connectTargets(),
        (std::vector<std::string>{"corvane.norrin.example:443", "quarry.norrin.example:443"}));

    ClientBed unknown;
    // This bed has no respond, so its directory fetch gets a 404 and party 99 stays unknown after
    // exactly one fetch.
    EXPECT_EQ(failureText(unknown.client.loadContext(signInPayload(99))),
              "Format error: This sign-in provider is not trusted by Corvane");
    ASSERT_EQ(unknown.bed.server.requests().size(), 1u);
    EXPECT_EQ(unknown.bed.server.requests()[0].target, "/api/corvane/relying-parties");
}

TEST(ScanLoginClient, AnExpiredRequestSendsNothing) {
    ClientBed s;
    const ScanLoginPayload payload = signInPayload(2);
    // Expiry is inclusive: with the clock at exactly expiresAt, all three calls refuse before any
    // request is made.
    s.clock.setSeconds(payload.expiresAt());
    // Built by hand so approve can be called without loading a context from the server.
    const ScanLoginContext context{s.table.require(2),
                                   s.table.require(2).origin,
                                   "",
                                   payload.matchCode(),
                                   {payload.matchCode()}};
    EXPECT_EQ(failureText(s.client.loadContext(payload)),
              "Format error: Corvane sign-in request has expired");
    EXPECT_EQ(failureText(s.client.approve(payload, context, account("Postwick", "ann"),
                                           payload.matchCode())),
              "Format error: Corvane sign-in request has expired");
    EXPECT_EQ(failureText(s.client.reject(payload)),
              "Format error: Corvane sign-in request has expired");
    EXPECT_TRUE(s.bed.server.requests().empty());
}

struct Approval {
    Json object;
    std::string member(const char* key) const { return object[key].get<std::string>(); }
};

// Approves twice for the same party and label. The first call creates and stores one seed, and the
// second reuses it, so writeCount stays 1 and both bodies carry the same public key.
TEST(ScanLoginClient, ApprovesWithOneKeyPerPartyAndLabel) {
    ClientBed s;
    const ScanLoginPayload payload = signInPayload(2);
    s.respond = [&](const RecordedRequest& request) {
        if (request.target.ends_with("/context")) {
            return json(200, dumpCompact(contextFor(payload)));
        }
        return json(200, R"({"status":"approved"})");
    };
    // An issuer with spaces around it and a non-ASCII label are accepted; the label is used as
    // given for the storage key and the body.
    const AuthAccount ann = account(" Postwick ", "ann\xc3\xa9");
    const ScanLoginContext context = awaitTask(s.client.loadContext(payload));

    awaitTask(s.client.approve(payload, context, ann, payload.matchCode()));
    ASSERT_EQ(s.store->writeCount(), 1);
    EXPECT_TRUE(s.store->entries().contains(OsScanLoginKeyStore::storageKey(2, ann.label)));
    // Moves 31 seconds ahead so the second approval falls in the next TOTP step.
    s.clock.setSeconds(kNow + 31);
    awaitTask(s.client.approve(payload, context, ann, payload.matchCode()));
    EXPECT_EQ(s.store->writeCount(), 1);

    // Request 0 is the context load; 1 and 2 are the two approvals.
    ASSERT_EQ(s.bed.server.requests().size(), 3u);
    const auto& first = s.bed.server.requests()[1];
    const auto& second = s.bed.server.requests()[2];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.target, "/api/auth/scan/channel/" + payload.channelIdHex() + "/approve");
    EXPECT_EQ(first.header("Content-Type"), "application/json; charset=utf-8");
    const Approval one{parseJson(first.body)};
    const Approval two{parseJson(second.body)};
    std::vector<std::string> members;
    for (const auto& [key, value] : one.object.items()) {
        members.push_back(key);
    }
    // Members are compared as a sequence, so their order in the body is part of what is checked.
    EXPECT_EQ(members, (std::vector<std::string>{"protocol", "accountLabel", "totp", "totpCounter",
                                                 "matchCode", "credentialPublicKey", "signature"}));
    EXPECT_EQ(one.member("protocol"), "CVSI/1");
    EXPECT_EQ(one.member("accountLabel"), ann.label);
    EXPECT_EQ(one.member("totp"), Totp::generate(ann, instantFromEpochSeconds(kNow)));
    // The counter is the 30-second step: kNow / 30 = 58,333,333 and (kNow + 31) / 30 = 58,333,334,
    // so the second approval signs a later step.
    EXPECT_EQ(one.object["totpCounter"], kNow / 30);
    EXPECT_EQ(two.object["totpCounter"], (kNow + 31) / 30);
    EXPECT_EQ(one.member("matchCode"), payload.matchCode());
    // In unpadded base64url, 43 characters is 32 bytes and 86 characters is 64 bytes.
    EXPECT_EQ(one.member("credentialPublicKey").size(), 43u);
    EXPECT_EQ(one.member("signature").size(), 86u);
    EXPECT_EQ(one.member("credentialPublicKey"), two.member("credentialPublicKey"));

    // Each signature must verify under the sent public key over the challenge rebuilt from
    // payload, origin, label, TOTP and counter.
    for (const Approval* approval : {&one, &two}) {
        const Bytes challenge = buildApprovalChallenge(
            payload, DeepLinkUri::parse("https://mail.norrin.example"), ann.label,
            approval->member("totp"), approval->object["totpCounter"].get<std::int64_t>());
        EXPECT_TRUE(Crypto::ed25519Verify(fromBase64Url(approval->member("credentialPublicKey")),
                                          challenge, fromBase64Url(approval->member("signature"))));
    }
    // The stored seed, decoded from base64, derives the public key that was sent, which ties the
    // store entry to the approvals.
    const SecretBytes stored(
        fromBase64(s.store->entries().at(OsScanLoginKeyStore::storageKey(2, ann.label))));
    EXPECT_EQ(toBase64UrlUnpadded(Crypto::ed25519PublicKey(stored)),
              one.member("credentialPublicKey"));
}

// Every refusal happens before any request. Context checks come first, and the issuer must match
// the party's issuer including case. Only the 7-digit account gets far enough to store a seed (one
// write) before its factor is refused.
TEST(ScanLoginClient, ApprovalRefusals) {
    const ScanLoginPayload payload = signInPayload(2);
    const std::string code = payload.matchCode();
    const std::string otherCode = code == "00" ? "01" : "00";
    const TrustedRelyingParty postwick = partyAt(2, "https://mail.norrin.example", "Postwick");
    // The good context offers both codes, so picking otherCode fails only because it differs from
    // the context's own code.
    const ScanLoginContext good{postwick, postwick.origin, "", code, {otherCode, code}};
    ScanLoginContext otherParty = good;
    otherParty.party = partyAt(7, "https://forms.apps.norrin.example", "Form Smith");
    ScanLoginContext otherOrigin = good;
    otherOrigin.origin = DeepLinkUri::parse("https://mail.norrin.example:8443");
    ScanLoginContext otherCodeContext = good;
    otherCodeContext.matchCode = otherCode;
    ScanLoginContext withoutPicked = good;
    withoutPicked.matchChoices = {otherCode};
    const struct {
        const char* what;
        ScanLoginContext context;
        AuthAccount account;
        std::string picked;
        std::string error;
        int writes;
    } cases[] = {
        {"picked another offered code", good, account("Postwick", "ann"), otherCode,
         "Format error: Approval context is no longer valid", 0},
        {"context of another party", otherParty, account("Postwick", "ann"), code,
         "Format error: Approval context is no longer valid", 0},
        {"context of another origin", otherOrigin, account("Postwick", "ann"), code,
         "Format error: Approval context is no longer valid", 0},
        {"context with another code", otherCodeContext, account("Postwick", "ann"), code,
         "Format error: Approval context is no longer valid", 0},
        {"picked code not offered", withoutPicked, account("Postwick", "ann"), code,
         "Format error: Approval context is no longer valid", 0},
        {"issuer of another party", good, account("Trackforge", "ann"), code,
         "Format error: Approval requires an enrolled Postwick account", 0},
        {"issuer in lower case", good, account("postwick", "ann"), code,
         "Format error: Approval requires an enrolled Postwick account", 0},
        {"7-digit account", good, account("Postwick", "ann", 7), code,
         "Format error: Invalid enrolled-factor approval", 1},
    };
    for (const auto& c : cases) {
        // A fresh bed per case, so writes and requests start at zero.
        ClientBed s;
        s.respond = [](const RecordedRequest&) { return json(200, "{}"); };
        EXPECT_EQ(failureText(s.client.approve(payload, c.context, c.account, c.picked)), c.error)
            << c.what;
        EXPECT_EQ(s.store->writeCount(), c.writes) << c.what;
        EXPECT_TRUE(s.bed.server.requests().empty()) << c.what;
    }
}

TEST(ScanLoginClient, AStoredSeedOfTheWrongSizeFailsAndStays) {
    ClientBed s;
    const ScanLoginPayload payload = signInPayload(2);
    const TrustedRelyingParty postwick = s.table.require(2);
    const std::string key = OsScanLoginKeyStore::storageKey(2, "ann");
    // Plants a 31-byte seed under the key that approve will read for (2, ann).
    awaitTask(s.store->write(key, toBase64(Bytes(31, 9))));
    const ScanLoginContext context{
        postwick, postwick.origin, "", payload.matchCode(), {payload.matchCode()}};
    // The credential text has no "Format error:" prefix, unlike the other refusals.
    EXPECT_EQ(failureText(s.client.approve(payload, context, account("Postwick", "ann"),
                                           payload.matchCode())),
              "Invalid OS-protected sign-in credential");
    // The bad entry is neither replaced nor removed, and writeCount 1 is the plant itself, so
    // approve wrote nothing.
    EXPECT_EQ(s.store->entries().at(key), toBase64(Bytes(31, 9)));
    EXPECT_EQ(s.store->writeCount(), 1);
    EXPECT_TRUE(s.bed.server.requests().empty());
}

// Each of the three calls, the POSTs included, must carry a 10-second head timeout, no total
// timeout, and Accept as its first header.
TEST(ScanLoginClient, EveryCallWaitsTenSecondsForTheResponseHead) {
    ClientBed s;
    const ScanLoginPayload payload = signInPayload(2);
    s.respond = [&](const RecordedRequest&) { return json(200, dumpCompact(contextFor(payload))); };
    const ScanLoginContext context = awaitTask(s.client.loadContext(payload));
    awaitTask(s.client.approve(payload, context, account("Postwick", "ann"), payload.matchCode()));
    awaitTask(s.client.reject(payload));
    // Exactly three recorded requests, because directory fetches use other clients and none is
    // needed for Postwick.
    ASSERT_EQ(s.sent.size(), 3u);
    for (const HttpRequest& request : s.sent) {
        EXPECT_EQ(request.headTimeout, std::chrono::milliseconds(10000)) << request.url;
        EXPECT_FALSE(request.totalTimeout.has_value()) << request.url;
        EXPECT_EQ(request.headers.front(), (HttpHeader{"Accept", "application/json"}));
    }
}

}  // namespace
}  // namespace corvane
