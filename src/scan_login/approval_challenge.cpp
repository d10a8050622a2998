/*
 * Validates relying-party origins and builds the byte string that a sign-in approval signs.
 * canonicalOrigin reduces an https URI to scheme, lower-case host and a non-default port;
 * sameOrigin and buildApprovalChallenge both build on it. The challenge is laid out as a prefix
 * and zero byte, then fixed-width fields with big-endian lengths, then the variable texts.
 * Separately, isTrustedScanLoginAccount decides whether an account may approve sign-ins for a
 * party.
 */
#include "scan_login/approval_challenge.h"

#include <algorithm>

#include "core/error.h"
#include "core/text.h"

namespace corvane {
namespace {

constexpr std::string_view kChallengePrefix = "CORVANE-SCAN-LOGIN-V1";
// The largest value that fits the 2-byte length fields written below.
constexpr std::size_t kMaxField = 65535;

void putBigEndian(Bytes& out, std::uint64_t value, int bytes) {
    // Writes the most significant byte first. For example, value 0x0102 with bytes 2 gives 0x01
    // then 0x02. Higher bits beyond the given width are dropped.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

[[noreturn]] void invalidApproval() {
    throw FormatError("Invalid enrolled-factor approval");
}

}  // namespace

std::string canonicalOrigin(const DeepLinkUri& origin) {
    if (origin.scheme() != "https" || origin.host().empty() || !origin.userInfo().empty() ||
        !(origin.path().empty() || origin.path() == "/") || origin.hasQuery() ||
        origin.hasFragment()) {
        throw FormatError("Invalid relying-party origin");
    }
    std::string text = "https://";
    text += toLowerAscii(origin.host());
    if (origin.port() && *origin.port() != 443) {
        text += ':';
        text += std::to_string(*origin.port());
    }
    return text;
}

bool sameOrigin(const DeepLinkUri& a, const DeepLinkUri& b) {
    // Invalid input throws from canonicalOrigin instead of comparing unequal.
    return canonicalOrigin(a) == canonicalOrigin(b);
}

Bytes buildApprovalChallenge(const ScanLoginPayload& payload, const DeepLinkUri& origin,
                             std::string_view label, std::string_view code, std::int64_t counter) {
    const std::string canonical = canonicalOrigin(origin);
    // Rejects the input before any bytes are written. For example, code "123456" passes, while
    // "12345" and "12a456" fail.
    if (canonical.size() > kMaxField || label.empty() || label.size() > kMaxField ||
        !(code.size() == 6 || code.size() == 8) ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        counter < 0) {
        invalidApproval();
    }
    Bytes challenge;
    challenge.reserve(88 + canonical.size() + label.size() + code.size());
    challenge.insert(challenge.end(), kChallengePrefix.begin(), kChallengePrefix.end());
    challenge.push_back(0);
    // Stored as a single byte.
    challenge.push_back(payload.relyingPartyId());
    challenge.insert(challenge.end(), payload.channelId().begin(), payload.channelId().end());
    challenge.insert(challenge.end(), payload.browserPublicKey().begin(),
                     payload.browserPublicKey().end());
    // Only the low 32 bits of the expiry are kept.
    putBigEndian(challenge, static_cast<std::uint32_t>(payload.expiresAt()), 4);
    // Both lengths come before the texts, so a verifier can split the origin from the label
    // without ambiguity.
    putBigEndian(challenge, canonical.size(), 2);
    putBigEndian(challenge, label.size(), 2);
    putBigEndian(challenge, static_cast<std::uint64_t>(counter), 8);
    challenge.insert(challenge.end(), canonical.begin(), canonical.end());
    challenge.insert(challenge.end(), label.begin(), label.end());
    // The length byte is 6 or 8, as the check above guarantees.
    challenge.push_back(static_cast<std::uint8_t>(code.size()));
    challenge.insert(challenge.end(), code.begin(), code.end());
    return challenge;
}

bool isTrustedScanLoginAccount(const TrustedRelyingParty& party, const AuthAccount& account) {
    const std::string label = trimmed(account.label);
    const std::string issuer = trimmed(account.issuer);
    if (label.empty() || issuer.empty()) {
        return false;
    }
    if (issuer == party.accountIssuer) {
        return true;
    }
    // One particular party issuer also accepts two fixed alternative issuer strings; every other
    // party requires an exact match.
    return party.accountIssuer == "Form Smith" &&
           (issuer == "Formsmith" || issuer == "Form Smith 2");
}

}  // namespace corvane
