/*
 * Runs a demo relying party behind one request handler: static pages, enrollment of TOTP accounts,
 * and sign-in channels that a browser opens and a device approves or rejects. Enrollment stores a
 * random secret per label and returns it in a packet drawn as a circle image; opening a sign-in
 * stores a channel and returns its circle, match code and watch token. The device reads a
 * channel's context, then approves or rejects it, while the browser polls the state with its watch
 * token. Accounts and channels live in maps under mutex_, and all time comes from the injected
 * now_.
 */
#include "demo_relying_party.h"

#include <openssl/crypto.h>

#include "core/crypto_basics.h"
#include "core/error.h"
#include "core/json.h"
#include "demo_web_files.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "request_parsing.h"
#include "security/base64.h"
#include "security/ed25519.h"
#include "sign_in_proof.h"

namespace corvane::demo {

namespace {

constexpr std::string_view kChannelPrefix = "/api/auth/scan/channel/";
constexpr std::string_view kEnrollPath = "/api/demo/enrollments";
constexpr std::string_view kSignInPath = "/api/demo/sign-ins";
constexpr std::string_view kProtocol = "CVSI/1";
// Finished channels are kept this long past their expiry, so a late call still finds them ended.
constexpr std::int64_t kKeepEndedSeconds = 600;

// Error codes of the channel API. The program knows the first three by name; every other code
// shows as its general "rejected" text.
constexpr std::string_view kChannelNotFound = "channel_not_found";
constexpr std::string_view kMatchCodeMismatch = "match_code_mismatch";
constexpr std::string_view kApprovalDenied = "approval_denied";  // not the label's recorded key
constexpr std::string_view kMalformedApproval = "malformed_approval";
constexpr std::string_view kAccountNotEnrolled = "account_not_enrolled";
constexpr std::string_view kTotpOutOfWindow = "totp_out_of_window";
constexpr std::string_view kTotpInvalid = "totp_invalid";
constexpr std::string_view kTotpReplayed = "totp_replayed";
constexpr std::string_view kSignatureInvalid = "signature_invalid";

using server::jsonReply;

server::Reply methodNotAllowed(std::string allow) {
    server::Reply reply = server::errorReply(405, "method_not_allowed");
    reply.headers.emplace_back("Allow", std::move(allow));
    return reply;
}

// A refusal the browser page can show: the code and a sentence.
server::Reply browserError(int status, std::string_view code, std::string_view message) {
    Json document = Json::object();
    document["error"] = std::string(code);
    document["message"] = std::string(message);
    return jsonReply(status, document);
}

// Escapes the five characters that can open markup or close a quoted attribute, so the party name
// can stand anywhere in a page template.
std::string escapeHtml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again: replacing "a" with "aa" in "a" gives "aa" and stops.
std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// CRYPTO_memcmp takes the same time whichever bytes differ; only the length check can return
// early.
bool sameBytes(ByteView a, ByteView b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Base64url without padding of exactly `size` bytes, or none.
std::optional<Bytes> keyBytes(const Json& object, const char* member, std::size_t size) {
    // Padding is refused outright, so only the unpadded form passes; a decoding FormatError and a
    // wrong length both give none.
    const auto found = object.find(member);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    const std::string& text = found->get_ref<const std::string&>();
    if (text.find('=') != std::string::npos) {
        return std::nullopt;
    }
    try {
        Bytes bytes = fromBase64Url(text);
        if (bytes.size() == size) {
            return bytes;
        }
    } catch (const FormatError&) {
    }
    return std::nullopt;
}

bool isSixDigits(std::string_view code) {
    return code.size() == 6 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A label the enrollment packet can carry beside the issuer: 1 to the bytes left, printable,
// valid UTF-8 (checked by the JSON parser that read it), no leading or trailing space.
bool usableLabel(std::string_view label, std::size_t room) {
    // Sizes are in bytes: with 28 bytes of room, a 29-byte label or " alice" fails.
    if (label.empty() || label.size() > room || label.front() == ' ' || label.back() == ' ') {
        return false;
    }
    return std::none_of(label.begin(), label.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The return after the switch covers a value outside the enumerators.
std::string stateName(ChannelState state) {
    switch (state) {
        case ChannelState::waiting:
            return "waiting";
        case ChannelState::approved:
            return "approved";
        case ChannelState::rejected:
            return "rejected";
        case ChannelState::refused:
            return "refused";
        case ChannelState::expired:
            return "expired";
    }
    return "expired";
}

}  // namespace

// The packet's PNG as a data: URL, which the pages' Content-Security-Policy allows for images.
std::string circleDataUrl(ByteView packet, int side) {
    const std::vector<std::uint8_t> png = norrin::VisualCodeImageIo::rasterPacketPng(packet, side);
    return "data:image/png;base64," + toBase64(png);
}

DemoRelyingParty::DemoRelyingParty(DemoPartySettings settings, std::function<std::int64_t()> now)
    : settings_(std::move(settings)), now_(std::move(now)) {}

std::string DemoRelyingParty::directoryRow() const {
    Json row = Json::object();
    row["id"] = settings_.partyId;
    row["name"] = settings_.name;
    row["origin"] = settings_.origin;
    row["accountIssuer"] = settings_.accountIssuer;
    return dumpCompact(row);
}

// Routes by path: channel calls from the device first, then enrollment and opening a sign-in, then
// watching one, and any other path as a static page; any exception becomes a 500.
server::Reply DemoRelyingParty::handle(const server::Request& request) {
    try {
        const std::string_view path = server::targetPath(request.target);
        if (path.starts_with(kChannelPrefix)) {
            return channelCall(request, path.substr(kChannelPrefix.size()));
        }
        if (path == kEnrollPath) {
            return request.method == "POST" ? enrollCall(request) : methodNotAllowed("POST");
        }
        if (path == kSignInPath) {
            return request.method == "POST" ? openSignInCall(request) : methodNotAllowed("POST");
        }
        // The exact path was handled above, so here the path is longer than kSignInPath and the
        // index reads a real character.
        if (path.starts_with(kSignInPath) && path[kSignInPath.size()] == '/') {
            if (request.method != "GET") {
                return methodNotAllowed("GET");
            }
            return watchCall(request, path.substr(kSignInPath.size() + 1));
        }
        if (request.method != "GET" && request.method != "HEAD") {
            return methodNotAllowed("GET, HEAD");
        }
        return page(path);
    } catch (const std::exception&) {
        return server::errorReply(500, "internal_error");
    }
}

server::Reply DemoRelyingParty::page(std::string_view path) const {
    const WebFile* file = findWebFile(path == "/" ? "/index.html" : path);
    if (file == nullptr && (path == "/enroll" || path == "/signin")) {
        file = findWebFile(std::string(path) + ".html");
    }
    if (file == nullptr) {
        return server::errorReply(404, "not_found");
    }
    server::Reply reply;
    reply.headers.emplace_back("Content-Type", std::string(file->contentType));
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (file->contentType.starts_with("text/html")) {
        reply.headers.emplace_back("Content-Security-Policy",
                                   "default-src 'self'; img-src 'self' data:; "
                                   "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        reply.headers.emplace_back("Referrer-Policy", "no-referrer");
        // Bytes left for a label once the issuer takes its share of 38, floored at 0; enroll uses
        // the same sum, and the two must agree so the page's hint matches the check. Example: a
        // 10-byte issuer leaves 28; a 40-byte issuer leaves 0 and no label can be enrolled.
        const std::size_t room = 38 - std::min<std::size_t>(38, settings_.accountIssuer.size());
        reply.body = replaceAll(
            replaceAll(std::string(file->text), "{{PARTY_NAME}}", escapeHtml(settings_.name)),
            "{{LABEL_ROOM}}", std::to_string(room));
    } else {
        reply.body = std::string(file->text);
    }
    return reply;
}

// The packet is built before the lock and dropped if the label is taken; the check and the insert
// share one lock, so two requests for one label cannot both succeed.
Bytes DemoRelyingParty::enroll(std::string_view label) {
    const std::size_t room = 38 - std::min<std::size_t>(38, settings_.accountIssuer.size());
    if (!usableLabel(label, room)) {
        throw FormatError("Choose an account name of 1 to " + std::to_string(room) +
                          " characters, without spaces at either end.");
    }
    const std::int64_t now = now_();
    // A 20-byte TOTP secret that goes both into the packet and into the stored account.
    SecretBytes secret(secureRandomBytes(20));
    Bytes packet = enrollmentPacket(settings_.accountIssuer, label, secret.view(), now,
                                    now + settings_.enrollmentLifetime);
    std::lock_guard lock(mutex_);
    if (accounts_.contains(label)) {
        throw StateError("That account name is already enrolled here. Choose another one.");
    }
    // The device key and last counter start empty; approve fills them at the first accepted
    // sign-in.
    accounts_.emplace(std::string(label), Account{std::move(secret), std::nullopt, std::nullopt});
    return packet;
}

server::Reply DemoRelyingParty::enrollCall(const server::Request& request) {
    std::string label;
    try {
        label = requireString(requireObject(parseJson(request.body), "enrollment"), "label");
    } catch (const CorvaneError&) {
        return browserError(400, "invalid_request", "The request was not understood.");
    }
    Bytes packet;
    // A bad label (FormatError) gives 400, a taken one (StateError) 409, each with its message for
    // the page.
    try {
        packet = enroll(label);
    } catch (const FormatError& error) {
        return browserError(400, "invalid_label", error.message());
    } catch (const StateError& error) {
        return browserError(409, "label_taken", error.message());
    }
    Json document = Json::object();
    document["issuer"] = settings_.accountIssuer;
    document["label"] = label;
    document["circle"] = circleDataUrl(packet, settings_.circleSide);
    return jsonReply(201, document);
}

// The id is 16 random bytes, 32 hex characters, and travels in the circle the device scans; the
// browser key's seed is dropped once its public half is taken. The watch token is separate and
// goes only to the browser, so the circle alone does not let anyone poll the outcome.
DemoRelyingParty::OpenedSignIn DemoRelyingParty::openSignIn(std::string userAgent) {
    const std::int64_t now = now_();
    Channel channel;
    channel.id = secureRandomBytes(16);
    // The browser's key: made here for this channel; the circle binds the channel to it.
    const SecretBytes browserSeed(secureRandomBytes(kEd25519SeedSize));
    channel.browserPublicKey = ed25519PublicKey(browserSeed);
    channel.expiresAt = now + settings_.signInLifetime;
    channel.userAgent = std::move(userAgent);
    channel.watch = toHex(secureRandomBytes(16));
    OpenedSignIn opened;
    opened.channelId = toHex(channel.id);
    opened.packet = signInPacket(settings_.partyId, channel.id, channel.browserPublicKey, now,
                                 channel.expiresAt);
    // The same code is computed again in context and approve, so the user can compare it between
    // browser and device.
    opened.matchCode = matchCodeFor(channel.id, channel.browserPublicKey);
    opened.watch = channel.watch;
    std::lock_guard lock(mutex_);
    // Old channels are dropped only here, on each new sign-in.
    purge(now);
    channels_.emplace(opened.channelId, std::move(channel));
    return opened;
}

server::Reply DemoRelyingParty::openSignInCall(const server::Request& request) {
    std::string userAgent(request.header("User-Agent").value_or(""));
    if (userAgent.size() > 512) {
        userAgent.resize(512);
    }
    const OpenedSignIn opened = openSignIn(std::move(userAgent));
    Json document = Json::object();
    document["channelId"] = opened.channelId;
    document["matchCode"] = opened.matchCode;
    document["watch"] = opened.watch;
    document["lifetime"] = settings_.signInLifetime;
    document["circle"] = circleDataUrl(opened.packet, settings_.circleSide);
    return jsonReply(201, document);
}

std::pair<ChannelState, std::string> DemoRelyingParty::channelState(std::string_view channelId) {
    const std::int64_t now = now_();
    std::lock_guard lock(mutex_);
    // Called for its side effect: a waiting channel past its expiry is marked expired. A channel
    // already purged also reads as expired.
    openChannel(channelId, now);  // marks it expired when its time is up
    const auto found = channels_.find(channelId);
    if (found == channels_.end()) {
        return {ChannelState::expired, {}};
    }
    return {found->second.state, found->second.label};
}

server::Reply DemoRelyingParty::watchCall(const server::Request& request,
                                          std::string_view channelId) {
    const std::string_view target = request.target;
    // The token is everything after the first "?watch=", so the parameter must come first and
    // alone: "?watch=ab&x=1" yields "ab&x=1", which matches no token.
    const std::size_t query = target.find("?watch=");
    const std::string_view watch =
        query == std::string_view::npos ? std::string_view() : target.substr(query + 7);
    {
        std::lock_guard lock(mutex_);
        const auto found = channels_.find(channelId);
        // An unknown channel and a wrong token get the same 404, so the reply does not tell which
        // one failed.
        if (found == channels_.end() || !sameBytes(bytesOf(found->second.watch), bytesOf(watch))) {
            return browserError(404, "not_found", "This sign-in is not known here.");
        }
    }
    // The lock is released and taken again inside channelState; a channel purged in between shows
    // as expired.
    const auto [state, label] = channelState(channelId);
    Json document = Json::object();
    document["state"] = stateName(state);
    if (state == ChannelState::approved) {
        document["label"] = label;
    }
    return jsonReply(200, document);
}

// The caller holds mutex_. Expiry is applied lazily; the pointer comes back only for a waiting
// channel, so approve or reject can change a channel only once.
DemoRelyingParty::Channel* DemoRelyingParty::openChannel(std::string_view channelId,
                                                         std::int64_t now) {
    const auto found = channels_.find(channelId);
    if (found == channels_.end()) {
        return nullptr;
    }
    Channel& channel = found->second;
    if (channel.state == ChannelState::waiting && now >= channel.expiresAt) {
        channel.state = ChannelState::expired;
    }
    return channel.state == ChannelState::waiting ? &channel : nullptr;
}

// The caller holds mutex_. Example: a channel expiring at 1000 is removed by the first purge at or
// after 1600, whatever its state.
void DemoRelyingParty::purge(std::int64_t now) {
    std::erase_if(channels_, [now](const auto& entry) {
        return now >= entry.second.expiresAt + kKeepEndedSeconds;
    });
}

// The rest is id/action: a 32-character lowercase hex id and context (GET), approve or reject
// (POST). A bad id or action gives the same 404 as an unknown channel.
server::Reply DemoRelyingParty::channelCall(const server::Request& request, std::string_view rest) {
    const std::size_t slash = rest.find('/');
    const std::string_view id = rest.substr(0, slash);
    const std::string_view action =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (!server::isLowerHex(id, 32) ||
        (action != "context" && action != "approve" && action != "reject")) {
        return server::errorReply(404, kChannelNotFound);
    }
    const bool isGet = action == "context";
    if (request.method != (isGet ? "GET" : "POST")) {
        return methodNotAllowed(isGet ? "GET" : "POST");
    }
    const std::int64_t now = now_();
    std::lock_guard lock(mutex_);
    // A channel that is not waiting gives 410 only when it expired; approved, rejected, refused
    // and purged ones give 404.
    Channel* channel = openChannel(id, now);
    if (channel == nullptr) {
        const auto found = channels_.find(id);
        const bool expired =
            found != channels_.end() && found->second.state == ChannelState::expired;
        return server::errorReply(expired ? 410 : 404, kChannelNotFound);
    }
    if (action == "context") {
        return context(*channel);
    }
    if (action == "reject") {
        channel->state = ChannelState::rejected;
        return jsonReply(200, Json{{"rejected", true}});
    }
    return approve(*channel, request.body);
}

// What the device shows before the user decides: the origin, the browser key, the match code and
// the browser's user agent.
server::Reply DemoRelyingParty::context(Channel& channel) const {
    Json document = Json::object();
    document["channelId"] = toHex(channel.id);
    document["origin"] = settings_.origin;
    document["browserPublicKey"] = toBase64UrlUnpadded(channel.browserPublicKey);
    document["expiresAt"] = channel.expiresAt;
    document["matchCode"] = matchCodeFor(channel.id, channel.browserPublicKey);
    document["userAgent"] = channel.userAgent;
    return jsonReply(200, document);
}

// Checks in order: well-formed fields, the match code, an enrolled account, the TOTP window, code
// and replay, the pinned device key, then the signature. Only when all pass is the key pinned, the
// counter recorded and the channel approved.
server::Reply DemoRelyingParty::approve(Channel& channel, std::string_view body) {
    // Whatever the outcome, the channel is used up: a refused approval cannot be retried on it.
    const auto refuse = [&channel](int status, std::string_view code) {
        channel.state = ChannelState::refused;
        return server::errorReply(status, code);
    };
    Json approval;
    try {
        approval = parseJson(body);
    } catch (const FormatError&) {
        return refuse(400, kMalformedApproval);
    }
    if (!approval.is_object()) {
        return refuse(400, kMalformedApproval);
    }
    const auto text = [&approval](const char* member) -> std::optional<std::string> {
        const auto found = approval.find(member);
        if (found == approval.end() || !found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    const std::optional<std::string> protocol = text("protocol");
    const std::optional<std::string> label = text("accountLabel");
    const std::optional<std::string> code = text("totp");
    const std::optional<std::string> matchCode = text("matchCode");
    const auto counterMember = approval.find("totpCounter");
    const std::optional<Bytes> publicKey =
        keyBytes(approval, "credentialPublicKey", kEd25519PublicKeySize);
    const std::optional<Bytes> signature = keyBytes(approval, "signature", kEd25519SignatureSize);
    // A missing string reads as nullopt, which never equals kProtocol; the counter must be a
    // non-negative JSON integer, and both keys must decode to their exact sizes.
    if (protocol != kProtocol || !label || label->empty() || !code || !matchCode ||
        counterMember == approval.end() || !isJsonInteger(*counterMember) ||
        counterMember->get<std::int64_t>() < 0 || !publicKey || !signature) {
        return refuse(400, kMalformedApproval);
    }
    const auto counter = static_cast<std::uint64_t>(counterMember->get<std::int64_t>());

    // The code the user picked must be the one this browser shows.
    if (*matchCode != matchCodeFor(channel.id, channel.browserPublicKey)) {
        return refuse(400, kMatchCodeMismatch);
    }
    // The account must be enrolled here.
    const auto account = accounts_.find(*label);
    if (account == accounts_.end()) {
        return refuse(403, kAccountNotEnrolled);
    }
    // The first factor: the TOTP code of the sent counter, at most one step from ours, each
    // counter once.
    const auto current = static_cast<std::uint64_t>(now_() / kTotpPeriod);
    if (counter + 1 < current || counter > current + 1) {
        return refuse(403, kTotpOutOfWindow);
    }
    if (!isSixDigits(*code) ||
        !sameBytes(bytesOf(*code), bytesOf(totpCode(account->second.secret.view(), counter)))) {
        return refuse(403, kTotpInvalid);
    }
    // Each counter works once per account: after 100 was accepted, 100 and 99 are refused and 101
    // still passes.
    if (account->second.lastCounter && counter <= *account->second.lastCounter) {
        return refuse(403, kTotpReplayed);
    }
    // The second factor: the device's key for this party and label, the same one every time.
    if (account->second.publicKey && !sameBytes(*account->second.publicKey, *publicKey)) {
        return refuse(403, kApprovalDenied);
    }
    // The signature must cover the party, this channel with its browser key and expiry, the
    // origin, the label and the TOTP code and counter, so it verifies for no other channel or
    // account.
    const Bytes challenge =
        approvalChallenge(settings_.partyId, channel.id, channel.browserPublicKey,
                          channel.expiresAt, settings_.origin, *label, *code, counter);
    if (!ed25519Verify(*publicKey, challenge, *signature)) {
        return refuse(403, kSignatureInvalid);
    }
    // The key is pinned only after its signature checked out.
    if (!account->second.publicKey) {
        account->second.publicKey = *publicKey;
    }
    // Recorded only on full success, so a refused approval does not use up a TOTP counter.
    account->second.lastCounter = counter;
    channel.state = ChannelState::approved;
    channel.label = *label;
    return jsonReply(200, Json{{"approved", true}});
}

}  // namespace corvane::demo
