/*
 * Offers text-in, text-out wrappers around directory verification, the canonical payload, packet
 * decoding and the approval challenge. `decodeSignInText` tries a link, then 154 hex digits, then
 * unpadded base64url, in that order.
 */
#include "scan_login/scan_login_commands.h"

#include <algorithm>

#include "core/deep_link_uri.h"
#include "core/error.h"
#include "core/json.h"
#include "core/text.h"
#include "scan_login/approval_challenge.h"
#include "scan_login/relying_party_directory.h"

namespace corvane {
namespace {

// 154 hexadecimal digits decode to a 77-byte packet.
constexpr std::size_t kPacketHexDigits = 154;

bool isHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

std::string describeParties(const std::vector<TrustedRelyingParty>& parties) {
    Json list = Json::array();
    for (const auto& party : parties) {
        Json object = Json::object();
        object["id"] = party.id;
        object["name"] = party.name;
        object["origin"] = party.origin.toString();
        object["accountIssuer"] = party.accountIssuer;
        list.push_back(std::move(object));
    }
    return dumpCompact(list);
}

Bytes parseVerificationKey(std::string_view hex) {
    // Length is checked before content, so 63 digits fail as readily as 64 with a 'g' among them.
    if (hex.size() != 64 || !isHex(hex)) {
        throw ArgumentError("Verification key must be 64 hexadecimal digits");
    }
    return fromHex(hex);
}

std::string verifyDirectoryText(std::string_view documentText, ByteView verificationKey,
                                std::string_view trustedDomain, const Clock& clock) {
    const RelyingPartyDirectory::Trust trust{Bytes(verificationKey.begin(), verificationKey.end()),
                                             std::string(trustedDomain)};
    // Parse errors from `parseJson` and every check in `verify` propagate unchanged to the caller.
    return describeParties(RelyingPartyDirectory::verify(parseJson(documentText), trust, clock));
}

std::string canonicalDirectoryText(std::string_view documentText) {
    const Json document = parseJson(documentText);
    // Only what `canonicalPayload` needs is checked here; the algorithm, signature and age are not
    // looked at.
    if (!document.is_object() || !document.contains("issuedAt") ||
        !isJsonInteger(document["issuedAt"]) || !document.contains("parties") ||
        !document["parties"].is_array()) {
        throw FormatError("Malformed relying-party directory");
    }
    return RelyingPartyDirectory::canonicalPayload(document["issuedAt"], document["parties"]);
}

ScanLoginPayload decodeSignInText(std::string_view text, const Clock& clock) {
    // The prefix match ignores ASCII case, so "CORVANE:" is treated as a link too.
    if (toLowerAscii(text).starts_with("corvane:")) {
        return ScanLoginPayload::decodeDeepLink(DeepLinkUri::parse(text), clock);
    }
    // Hex is tried before base64url because every hex digit is also a base64url character. Without
    // this order a 154-digit hex string would decode as base64url into different bytes.
    if (text.size() == kPacketHexDigits && isHex(text)) {
        return ScanLoginPayload::decode(fromHex(text), clock);
    }
    // Any other text that decodes as unpadded base64url is passed on, and `decode` does its own
    // validation of the bytes.
    if (const auto bytes = decodeUnpaddedBase64Url(text)) {
        return ScanLoginPayload::decode(*bytes, clock);
    }
    throw ArgumentError(
        "Packet text must be 154 hexadecimal digits, unpadded base64url or a corvane: link");
}

std::string approvalChallengeHex(std::string_view packetText, std::string_view origin,
                                 std::string_view label, std::string_view code,
                                 std::int64_t counter, const Clock& clock) {
    const ScanLoginPayload payload = decodeSignInText(packetText, clock);
    return toHex(buildApprovalChallenge(payload, DeepLinkUri::parse(origin), label, code, counter));
}

}  // namespace corvane
