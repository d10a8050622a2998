// corvane-cli packet describe TEXT [--at UNIX_SECONDS]
#include <ostream>

#include "cli.h"
#include "core/clock.h"
#include "core/corvane_payload.h"
#include "core/deep_link_uri.h"
#include "core/error.h"
#include "core/json.h"
#include "core/packet_reader.h"
#include "core/text.h"
#include "device_link/device_link_payload.h"
#include "scan_login/scan_login_payload.h"

namespace corvane::cli {
namespace {

// A 77-byte packet written as hex takes 154 digits. Hex digits are also valid base64url
// characters, so text of this length that is all hex is read as hex before base64url is tried.
constexpr std::size_t kPacketHexDigits = 154;

// Also holds for empty text, because find_first_not_of then returns npos; the caller checks the
// length first.
bool isHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

Json describeEnrollment(const AuthAccount& account) {
    Json object = Json::object();
    object["kind"] = "enrollment";
    object["account"] = account.toJson();
    return object;
}

// The key bytes are written as unpadded base64url so the JSON carries them as text; the kind field
// tells the three shapes apart.
Json describeSignIn(const ScanLoginPayload& payload) {
    Json object = Json::object();
    object["kind"] = "signIn";
    object["relyingPartyId"] = payload.relyingPartyId();
    object["channelIdHex"] = payload.channelIdHex();
    object["browserPublicKey"] = encodeUnpaddedBase64Url(payload.browserPublicKey());
    object["expiresAt"] = payload.expiresAt();
    object["matchCode"] = payload.matchCode();
    return object;
}

Json describeDeviceLink(const DeviceLinkPayload& payload) {
    Json object = Json::object();
    object["kind"] = "deviceLink";
    object["transferIdHex"] = payload.transferIdHex();
    object["tokenHex"] = payload.tokenHex();
    object["issuedAt"] = payload.issuedAt();
    object["expiresAt"] = payload.expiresAt();
    return object;
}

// Raw packet bytes go by their first four bytes, the way the camera screen sorts a decoded circle.
Json describeBytes(ByteView bytes, const Clock& clock) {
    // Only the two magics checked here pick their own decoder; every other packet, whatever its
    // first four bytes, goes to the enrollment decoder.
    if (hasPacketMagic(bytes, "CVLK")) {
        return describeDeviceLink(DeviceLinkPayload::decode(bytes, clock));
    }
    if (hasPacketMagic(bytes, "CVSI")) {
        return describeSignIn(ScanLoginPayload::decode(bytes, clock));
    }
    return describeEnrollment(CorvanePayload::decode(bytes, clock));
}

// Links go the way incoming deep links do: a sign-in link, or else an enrollment link.
Json describeLink(std::string_view text, const Clock& clock) {
    // The link is parsed once, and that same parsed form is both tested and decoded, so any link
    // that is not a sign-in link is decoded as enrollment.
    const DeepLinkUri uri = DeepLinkUri::parse(text);
    if (ScanLoginPayload::isSignInDeepLink(uri)) {
        return describeSignIn(ScanLoginPayload::decodeDeepLink(uri, clock));
    }
    return describeEnrollment(CorvanePayload::decodeDeepLink(uri, clock));
}

int runPacket(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {"at"}, {});
    args.expectAtMost(2);
    if (args.positional(0, "subcommand (describe)") != "describe") {
        throw ArgumentError("Unknown packet subcommand: " + args.positional()[0]);
    }
    const std::string& text = args.positional(1, "packet text");
    // Every decode below checks times against this one fixed instant, so --at makes the output
    // repeatable.
    const FixedInstantClock clock(instantOption(args));

    Json description;
    // Only the prefix test ignores case; the link text itself is passed on as given. The checks
    // run in a fixed order: link, then 154 hex digits, then base64url.
    if (toLowerAscii(text).starts_with("corvane:")) {
        description = describeLink(text, clock);
    } else if (text.size() == kPacketHexDigits && isHex(text)) {
        description = describeBytes(fromHex(text), clock);
    } else if (const auto bytes = decodeUnpaddedBase64Url(text)) {
        description = describeBytes(*bytes, clock);
    } else {
        throw ArgumentError(
            "Packet text must be 154 hexadecimal digits, unpadded base64url or a corvane: link");
    }
    // The description is printed as compact JSON on a single line.
    streams.out << dumpCompact(description) << "\n";
    return kSuccess;
}

}  // namespace

CommandEntry packetCommand() {
    return {"packet", usageOf("packet"), runPacket};
}

}  // namespace corvane::cli
