/*
 * Validates the fixed-size enrollment packet and turns it into an AuthAccount. decode reads the
 * header through PacketReader, then checks algorithm, digits, period, lifetime, secret length,
 * text lengths, zero padding and UTF-8 in that order, stopping through failPacket at the first bad
 * field. decodeBase64Url and decodeDeepLink unwrap their carriers into bytes and hand them to
 * decode. The account's id comes from stableId, so the same issuer, label and secret always give
 * the same id.
 */
#include "core/corvane_payload.h"

#include <cstdint>
#include <cstdio>

#include "core/error.h"
#include "core/packet_reader.h"
#include "core/text.h"
#include "core/totp.h"

namespace corvane {
namespace {

constexpr PacketHeader kHeader{"CRVN", 1, "Corvane payload must be exactly 77 bytes",
                               "Invalid Corvane payload magic",
                               "Unsupported Corvane payload version"};
constexpr PacketLifetimeRules kLifetime{
    ExpiryRule::openEnded,        8, 12, 0, "Corvane expiry precedes issue time", nullptr,
    "Corvane payload has expired"};
// After the fixed fields, bytes 19 to 38 hold the raw secret, and bytes 39 to 76 hold the issuer
// text followed directly by the label text.
constexpr std::size_t kSecretOffset = 19;
constexpr std::size_t kSecretSize = 20;
constexpr std::size_t kTextOffset = kSecretOffset + kSecretSize;
constexpr std::size_t kTextCapacity = kPacketSize - kTextOffset;  // 38

}  // namespace

AuthAccount CorvanePayload::decode(ByteView bytes, const Clock& clock) {
    const PacketReader packet(bytes, kHeader);
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    // Packet codes 1 to 3 select the algorithms, and 0 or anything above 3 is rejected, so these
    // codes differ from the enum's wire index.
    switch (packet.byte(5)) {
        case 1:
            algorithm = TotpAlgorithm::sha1;
            break;
        case 2:
            algorithm = TotpAlgorithm::sha256;
            break;
        case 3:
            algorithm = TotpAlgorithm::sha512;
            break;
        default:
            failPacket(PacketFault::field, "Invalid Corvane TOTP algorithm");
    }
    const int digits = packet.byte(6);
    if (digits != 6 && digits != 8) {
        failPacket(PacketFault::field, "Corvane digits must be 6 or 8");
    }
    const int period = packet.byte(7);
    if (period < 15 || period > 120) {
        failPacket(PacketFault::field, "Invalid Corvane TOTP period");
    }
    // Expiry is checked only after the per-field checks, so a packet that has a bad field and has
    // also expired reports the field.
    packet.lifetime(kLifetime, clock);
    if (packet.byte(16) != kSecretSize) {
        failPacket(PacketFault::field, "Corvane v1 secret must be exactly 20 bytes");
    }
    const std::size_t issuerLength = packet.byte(17);
    const std::size_t labelLength = packet.byte(18);
    // Both texts must be present and together fit the 38 text bytes. For example, an issuer of 10
    // and a label of 20 end at byte 69, and bytes 69 to 76 must then be zero.
    if (issuerLength == 0 || labelLength == 0 || issuerLength + labelLength > kTextCapacity) {
        failPacket(PacketFault::field, "Invalid Corvane issuer or label length");
    }
    const std::size_t textEnd = kTextOffset + issuerLength + labelLength;
    for (std::size_t i = textEnd; i < kPacketSize; ++i) {
        if (packet.byte(i) != 0) {
            failPacket(PacketFault::field, "Corvane payload padding must be zero");
        }
    }
    const std::string issuer = textOf(packet.slice(kTextOffset, issuerLength));
    const std::string label = textOf(packet.slice(kTextOffset + issuerLength, labelLength));
    if (!isValidUtf8(issuer) || !isValidUtf8(label)) {
        failPacket(PacketFault::field, "Invalid UTF-8 in Corvane payload");
    }
    if (issuer.empty() || label.empty()) {
        failPacket(PacketFault::field, "Corvane issuer and label must not be empty");
    }

    AuthAccount account;
    // The raw secret bytes are stored as Base32 text, the form AuthAccount keeps.
    account.secret = Totp::encodeBase32(packet.slice(kSecretOffset, kSecretSize));
    account.issuer = issuer;
    account.label = label;
    account.algorithm = algorithm;
    account.digits = digits;
    account.period = period;
    // The id is derived only from issuer, label and secret, so algorithm, digits and period do not
    // change it.
    account.id = stableId(account.issuer, account.label, account.secret);
    return account;
}

AuthAccount CorvanePayload::decodeBase64Url(std::string_view text, const Clock& clock) {
    const auto bytes = decodeUnpaddedBase64Url(text);
    if (!bytes) {
        failPacket(PacketFault::carrier, "Invalid Corvane base64url payload");
    }
    return decode(*bytes, clock);
}

AuthAccount CorvanePayload::decodeDeepLink(const DeepLinkUri& uri, const Clock& clock) {
    if (uri.scheme() == "corvane" && !uri.hasFragment()) {
        const auto& parameters = uri.queryParameters();
        const std::vector<std::string> segments = uri.pathSegments();
        if (uri.host() == "totp" && segments.size() == 1 && segments[0] == "add" &&
            parameters.size() == 1 && parameters[0].first == "payload") {
            return decodeBase64Url(parameters[0].second, clock);
        }
        if (uri.host() == "import" && segments.size() == 1 && !uri.hasQuery()) {
            // pathSegments has already percent-decoded the segment before it is read as base64url.
            return decodeBase64Url(segments[0], clock);
        }
    }
    failPacket(PacketFault::carrier, "Invalid Corvane import link");
}

std::string CorvanePayload::stableId(std::string_view issuer, std::string_view label,
                                     std::string_view secretBase32) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Each byte is xor-ed in and then multiplied, and the top bit is cleared after every step.
    const auto mix = [&hash](std::string_view text) {
        for (char c : text) {
            hash =
                ((hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL) & 0x7fffffffffffffffULL;
        }
    };
    mix(issuer);
    // The NUL separators keep ("ab", "c") apart from ("a", "bc").
    mix(std::string_view("\0", 1));
    mix(label);
    mix(std::string_view("\0", 1));
    mix(secretBase32);
    char text[17];
    // "%016llx" zero-pads to exactly 16 digits, and the 17th char holds snprintf's terminator.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text, 16);
}

}  // namespace corvane
