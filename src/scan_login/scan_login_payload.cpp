/*
 * Reads a browser's fixed-size sign-in packet, from raw bytes or from a deep link's base64url
 * parameter, into an immutable payload, and derives the two-digit match code and the four-code
 * choice list. The packet reader applies the shared header and lifetime rules, and this code adds
 * the field checks. The match code and every choice come from HMAC-SHA-256 keyed with the channel
 * id, so the same inputs always give the same digits.
 */
#include "scan_login/scan_login_payload.h"

#include <algorithm>
#include <utility>

#include "core/crypto_basics.h"
#include "core/error.h"
#include "core/packet_reader.h"

namespace corvane {
namespace {

constexpr PacketHeader kHeader{"CVSI", 1, "Corvane sign-in payload must be exactly 77 bytes",
                               "Invalid Corvane sign-in payload magic",
                               "Unsupported Corvane sign-in version"};
constexpr PacketLifetimeRules kLifetime{ExpiryRule::windowed,
                                        56,
                                        60,
                                        60,
                                        "Invalid Corvane sign-in lifetime",
                                        "Corvane sign-in request is not yet valid",
                                        "Corvane sign-in request has expired"};

// First byte of HMAC-SHA-256(key, message) modulo `modulus`.
unsigned firstMacByteModulo(ByteView key, ByteView message, unsigned modulus) {
    std::array<std::uint8_t, 64> mac{};
    hmacInto(HashFunction::sha256, key, message, mac);
    // Example: a first byte of 217 with modulus 100 gives 17.
    return mac[0] % modulus;
}

std::string twoDigits(unsigned value) {
    // Expects a value below 100; 7 gives "07".
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

ScanLoginPayload ScanLoginPayload::decode(ByteView bytes, const Clock& clock) {
    const PacketReader packet(bytes, kHeader);
    // Byte 5 is the relying-party id and must be nonzero; bytes 6 and 7 must be zero. This runs
    // before the lifetime check, so a malformed header is reported even on an expired packet.
    if (packet.byte(5) == 0 || packet.byte(6) != 0 || packet.byte(7) != 0) {
        failPacket(PacketFault::field, "Malformed Corvane sign-in header");
    }
    const PacketTimes times = packet.lifetime(kLifetime, clock);
    ScanLoginPayload payload;
    payload.relyingPartyId_ = packet.byte(5);
    // The channel id is bytes 8 to 23 and the browser key bytes 24 to 55; both are copied, so the
    // payload keeps no view of `bytes`.
    const ByteView channelId = packet.slice(8, 16);
    const ByteView browserPublicKey = packet.slice(24, 32);
    std::copy(channelId.begin(), channelId.end(), payload.channelId_.begin());
    std::copy(browserPublicKey.begin(), browserPublicKey.end(), payload.browserPublicKey_.begin());
    payload.expiresAt_ = times.expiresAt;
    return payload;
}

bool ScanLoginPayload::isSignInDeepLink(const DeepLinkUri& uri) {
    return uri.scheme() == "corvane" && !uri.hasFragment() && uri.host() == "signin" &&
           (uri.path().empty() || uri.path() == "/") && uri.queryParameters().size() == 1 &&
           uri.queryParameters()[0].first == "payload";
}

ScanLoginPayload ScanLoginPayload::decodeDeepLink(const DeepLinkUri& uri, const Clock& clock) {
    // Guarantees the one query parameter read below exists and is named "payload"; a bad link and
    // a bad encoding fail alike.
    if (!isSignInDeepLink(uri)) {
        failPacket(PacketFault::carrier, "Invalid Corvane sign-in link");
    }
    const auto bytes = decodeUnpaddedBase64Url(uri.queryParameters()[0].second);
    if (!bytes) {
        failPacket(PacketFault::carrier, "Invalid Corvane sign-in link");
    }
    return decode(*bytes, clock);
}

std::string ScanLoginPayload::channelIdHex() const {
    return toHex(channelId_);
}

std::string ScanLoginPayload::matchCode() const {
    return twoDigits(firstMacByteModulo(channelId_, browserPublicKey_, 100));
}

std::vector<std::string> buildMatchCodeChoices(std::string_view matchCode, ByteView channelId) {
    if (matchCode.size() != 2 || matchCode[0] < '0' || matchCode[0] > '9' || matchCode[1] < '0' ||
        matchCode[1] > '9') {
        throw FormatError("Invalid match-code choices");
    }
    // Derived codes equal to one already held are skipped, so the four stay distinct.
    std::vector<std::string> choices{std::string(matchCode)};
    // A one-byte counter gives 256 candidates; running out of them without three new codes would
    // take an absurd key, and is refused instead of looping forever.
    for (unsigned i = 0; choices.size() < 4; ++i) {
        if (i > 255) {
            throw StateError("Cannot derive match-code choices");
        }
        const std::uint8_t message[] = {static_cast<std::uint8_t>(i)};
        std::string code = twoDigits(firstMacByteModulo(channelId, message, 100));
        if (std::find(choices.begin(), choices.end(), code) == choices.end()) {
            choices.push_back(std::move(code));
        }
    }
    // Shuffles with a swap index from HMAC(channelId, [255, i]) mod (i + 1), so j stays within
    // 0..i. Example: i = 3 and a first byte of 10 give j = 2.
    for (unsigned i = 3; i >= 1; --i) {
        const std::uint8_t message[] = {255, static_cast<std::uint8_t>(i)};
        const unsigned j = firstMacByteModulo(channelId, message, i + 1);
        std::swap(choices[i], choices[j]);
    }
    return choices;
}

}  // namespace corvane
