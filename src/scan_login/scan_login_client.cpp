/*
 * Carries out the device side of a scan-to-sign-in request against the relying party's channel
 * endpoints. `loadContext` checks the packet's expiry and resolves the party, syncing the
 * directory once if the id is unknown. It then GETs the context, checks it field by field with
 * `readContext`, and checks expiry again. `approve` re-resolves the party, confirms the saved
 * context and the picked code still match the packet, and computes the TOTP code and counter at
 * one instant. It then gets or creates the per-party, per-label seed, signs the approval challenge
 * and POSTs the result. Every request goes through `sendJson`, which accepts only https URLs and
 * turns non-2xx replies into user-facing `ScanLoginException` text.
 */
#include "scan_login/scan_login_client.h"

#include <algorithm>
#include <set>

#include "core/error.h"
#include "core/text.h"
#include "core/totp.h"
#include "scan_login/approval_challenge.h"
#include "scan_login/scan_login_exception.h"
#include "security/base64.h"
#include "security/crypto.h"

namespace corvane {
namespace {

constexpr const char* kExpiredText =
    "This sign-in code expired. Open the app again for a new circle.";

[[noreturn]] void contextMismatch() {
    throw FormatError("Sign-in context does not match this code");
}

// Only two ASCII digits qualify: "07" passes, while "7" and "123" fail.
bool isTwoDigits(const std::string& code) {
    return code.size() == 2 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9';
}

// The browser key the service reports, as unpadded base64url of exactly 32 bytes.
Bytes decodeBase64Url(const std::string& text) {
    // The alphabet check rejects empty text, '=' padding and '+' or '/' before decoding. Exactly
    // 43 such characters decode to 32 bytes.
    const bool alphabet = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
    if (!alphabet) {
        throw FormatError("Invalid sign-in key encoding");
    }
    const auto bytes = decodeUnpaddedBase64Url(text);
    if (!bytes) {
        throw FormatError("Invalid sign-in key encoding");
    }
    if (bytes->size() != 32) {
        throw FormatError("Invalid sign-in key length");
    }
    return *bytes;
}

// Equal lengths and equal bytes, visiting every byte whatever it finds.
bool sameBytes(ByteView a, ByteView b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Each byte pair's XOR is ORed in, so the result depends on all bytes rather than stopping at
    // the first mismatch.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// The service's own four choices when they are valid, else the ones derived from the packet.
std::vector<std::string> matchChoices(const Json& context, const ScanLoginPayload& payload) {
    const std::string code = payload.matchCode();
    // Non-string entries are dropped before counting, and the list is kept only when exactly four
    // strings remain. They must be distinct two-digit codes that include the packet's code.
    // ["12","12","34","56"] fails the distinct check and falls back to `buildMatchCodeChoices`.
    if (const auto it = context.find("matchChoices"); it != context.end() && it->is_array()) {
        std::vector<std::string> offered;
        for (const Json& entry : *it) {
            if (entry.is_string()) {
                offered.push_back(entry.get<std::string>());
            }
        }
        const std::set<std::string> distinct(offered.begin(), offered.end());
        if (offered.size() == 4 && distinct.size() == 4 &&
            std::all_of(offered.begin(), offered.end(), isTwoDigits) && distinct.contains(code)) {
            return offered;
        }
    }
    return buildMatchCodeChoices(code, payload.channelId());
}

}  // namespace

ScanLoginClient::ScanLoginClient(std::unique_ptr<HttpClient> http, OsScanLoginKeyStore keys,
                                 TrustedRelyingParties& table, RelyingPartyDirectory directory,
                                 const Clock& clock)
    : http_(std::move(http)),
      keys_(std::move(keys)),
      table_(&table),
      directory_(std::move(directory)),
      clock_(&clock) {}

// Closing here ties the HTTP client's lifetime to this client's.
ScanLoginClient::~ScanLoginClient() {
    if (http_) {
        http_->close();
    }
}

void ScanLoginClient::requireFresh(const ScanLoginPayload& payload) const {
    // The comparison is `>=`, so a packet is already expired at its `expiresAt` second: with
    // `expiresAt` 1000, now = 1000 fails.
    if (epochSeconds(clock_->now()) >= payload.expiresAt()) {
        throw FormatError("Corvane sign-in request has expired");
    }
}

// Only a `FormatError` from the first lookup is swallowed. Because `sync` swallows its own
// failures, the error a caller sees for a still-unknown party comes from the second `require`.
QCoro::Task<TrustedRelyingParty> ScanLoginClient::requireTrustedRelyingParty(int id) {
    try {
        co_return table_->require(id);
    } catch (const FormatError&) {
    }
    co_await directory_.sync();
    co_return table_->require(id);
}

std::string ScanLoginClient::signInHttpError(int status, std::string_view body) {
    std::optional<std::string> code;
    // Parsing without exceptions, so a body that is not JSON yields no error code and the status
    // decides instead.
    const Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_object()) {
        if (const auto it = parsed.find("error"); it != parsed.end() && it->is_string()) {
            code = it->get<std::string>();
        }
    }
    // An empty `code` compares unequal to every literal, so only a recognised code string picks
    // one of these texts.
    if (code == "approval_denied") {
        return "This service did not accept this phone's sign-in key. Approve from the original "
               "Corvane, or link that phone again so sign-in keys copy over.";
    }
    if (code == "channel_not_found") {
        return kExpiredText;
    }
    if (code == "match_code_mismatch") {
        return "That code does not match the website. Scan a new circle.";
    }
    if (code == "totp_encryption_unavailable") {
        return "The service cannot check codes right now. Try again in a minute.";
    }
    // Status is consulted only after no known code matched: a 410 whose body carries
    // "error":"other" still reads as expired.
    if (status == 404 || status == 410) {
        return kExpiredText;
    }
    return "Sign-in was rejected. Scan a new circle and try again.";
}

QCoro::Task<Json> ScanLoginClient::sendJson(std::string method, std::string url,
                                            std::optional<Json> body) {
    // The URL is vetted before anything is sent; an unparsable URL, non-https scheme, user info or
    // fragment is refused.
    const auto target = DeepLinkUri::tryParse(url);
    if (!target || target->scheme() != "https" || !target->userInfo().empty() ||
        target->hasFragment()) {
        throw FormatError("Untrusted sign-in endpoint");
    }
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = {{"Accept", "application/json"}};
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = dumpCompact(*body);
    }
    request.headTimeout = kResponseHeadTimeout;
    HttpResponse response = co_await http_->send(std::move(request));
    // UTF-8 is checked before the status, so even a refusal body must be valid UTF-8 to become a
    // `ScanLoginException` rather than a `FormatError`.
    if (!isValidUtf8(response.body)) {
        throw FormatError("Sign-in service response is not valid UTF-8");
    }
    if (response.status < 200 || response.status > 299) {
        throw ScanLoginException(signInHttpError(response.status, response.body));
    }
    Json parsed = parseJson(response.body);
    if (!parsed.is_object()) {
        throw FormatError("Malformed sign-in service response");
    }
    co_return parsed;
}

ScanLoginContext ScanLoginClient::readContext(const Json& object, const ScanLoginPayload& payload,
                                              const TrustedRelyingParty& party) {
    // `userAgent` may be absent, null or a string; any other type fails the shape check below.
    const auto isText = [&object](const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_string();
    };
    const auto userAgent = object.find("userAgent");
    const auto expiresAt = object.find("expiresAt");
    if (!isText("channelId") || !isText("origin") || !isText("browserPublicKey") ||
        !isText("matchCode") || expiresAt == object.end() || !isJsonInteger(*expiresAt) ||
        (userAgent != object.end() && !userAgent->is_string() && !userAgent->is_null())) {
        throw FormatError("Malformed sign-in context");
    }
    const auto origin = DeepLinkUri::tryParse(object["origin"].get<std::string>());
    // The reported channel id is lower-cased before comparison with the packet's, and the expiry
    // and match code must equal the packet's exactly.
    if (!origin || !sameOrigin(*origin, party.origin) ||
        toLowerUnicode(object["channelId"].get<std::string>()) != payload.channelIdHex() ||
        expiresAt->get<std::int64_t>() != payload.expiresAt() ||
        object["matchCode"].get<std::string>() != payload.matchCode()) {
        contextMismatch();
    }
    // `decodeBase64Url` throws its own encoding or length errors before the byte comparison is
    // reached.
    const Bytes browserKey = decodeBase64Url(object["browserPublicKey"].get<std::string>());
    if (!sameBytes(browserKey, payload.browserPublicKey())) {
        throw FormatError("Sign-in browser key does not match");
    }
    ScanLoginContext context{party, *origin,
                             userAgent == object.end() || userAgent->is_null()
                                 ? std::string()
                                 : userAgent->get<std::string>(),
                             object["matchCode"].get<std::string>(), matchChoices(object, payload)};
    return context;
}

QCoro::Task<ScanLoginContext> ScanLoginClient::loadContext(ScanLoginPayload payload) {
    requireFresh(payload);
    const TrustedRelyingParty party = co_await requireTrustedRelyingParty(payload.relyingPartyId());
    const Json object =
        co_await sendJson("GET", party.channelEndpoint(payload.channelIdHex(), "context"), {});
    ScanLoginContext context = readContext(object, payload, party);
    // Checked again because the round trip to the channel can cross the expiry.
    requireFresh(payload);
    co_return context;
}

QCoro::Task<SecretBytes> ScanLoginClient::credentialFor(int relyingPartyId, std::string label) {
    // When no seed exists, a random one is stored before it is returned. A failed write therefore
    // aborts the approval instead of signing with a key that was never kept.
    std::optional<SecretBytes> seed = co_await keys_.readSeed(relyingPartyId, label);
    if (seed) {
        co_return std::move(*seed);
    }
    SecretBytes fresh = SecretBytes::random(kEd25519SeedSize);
    co_await keys_.writeSeed(relyingPartyId, label, fresh);
    co_return fresh;
}

QCoro::Task<> ScanLoginClient::approve(ScanLoginPayload payload, ScanLoginContext context,
                                       AuthAccount account, std::string picked) {
    requireFresh(payload);
    const TrustedRelyingParty party = co_await requireTrustedRelyingParty(payload.relyingPartyId());
    const std::string matchCode = payload.matchCode();
    const auto& choices = context.matchChoices;
    // The context may come from an earlier load or another packet, so it is re-checked against the
    // freshly resolved party. The picked code must equal the packet's code and also appear among
    // the offered choices.
    if (context.party.id != party.id || !sameOrigin(context.origin, party.origin) ||
        context.matchCode != matchCode || picked != matchCode ||
        std::find(choices.begin(), choices.end(), picked) == choices.end()) {
        throw FormatError("Approval context is no longer valid");
    }
    if (!isTrustedScanLoginAccount(party, account)) {
        throw FormatError("Approval requires an enrolled " + party.accountIssuer + " account");
    }
    // One instant feeds both the counter and the code so the two always describe the same TOTP
    // step.
    const Instant instant = clock_->now();
    const std::int64_t counter = Totp::counterAt(account.period, instant);
    const std::string code = Totp::generate(account, instant);
    const std::string label = account.label;
    const SecretBytes seed = co_await credentialFor(party.id, label);
    const Bytes publicKey = Crypto::ed25519PublicKey(seed);
    const Bytes signature = Crypto::ed25519Sign(
        seed, buildApprovalChallenge(payload, party.origin, label, code, counter));

    Json approval = Json::object();
    approval["protocol"] = "CVSI/1";
    approval["accountLabel"] = label;
    approval["totp"] = code;
    approval["totpCounter"] = counter;
    approval["matchCode"] = picked;
    approval["credentialPublicKey"] = toBase64UrlUnpadded(publicKey);
    approval["signature"] = toBase64UrlUnpadded(signature);
    // The reply's content is not used; only `sendJson`'s checks on it matter.
    co_await sendJson("POST", party.channelEndpoint(payload.channelIdHex(), "approve"),
                      std::move(approval));
}

QCoro::Task<> ScanLoginClient::reject(ScanLoginPayload payload) {
    requireFresh(payload);
    const TrustedRelyingParty party = co_await requireTrustedRelyingParty(payload.relyingPartyId());
    // The empty object makes `sendJson` send a JSON body and Content-Type, like `approve`.
    co_await sendJson("POST", party.channelEndpoint(payload.channelIdHex(), "reject"),
                      Json::object());
}

}  // namespace corvane
