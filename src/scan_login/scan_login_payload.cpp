#include "scan_login/scan_login_payload.h"

#include <algorithm>
#include <utility>

#include "core/crypto_basics.h"
#include "core/error.h"

namespace corvane {
namespace {

constexpr std::size_t kPacketSize = 77;
constexpr std::int64_t kMaxLifetimeSeconds = 60;
constexpr std::int64_t kClockSkewSeconds = 10;

std::uint32_t readUint32(ByteView bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) << 24 |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 3]);
}

// First byte of HMAC-SHA-256(key, message) modulo `modulus`.
unsigned firstMacByteModulo(ByteView key, ByteView message, unsigned modulus) {
    std::array<std::uint8_t, 64> mac{};
    hmacInto(HashFunction::sha256, key, message, mac);
    return mac[0] % modulus;
}

std::string twoDigits(unsigned value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

ScanLoginPayload ScanLoginPayload::decode(ByteView bytes, const Clock& clock) {
    if (bytes.size() != kPacketSize) {
        throw FormatError("Corvane sign-in payload must be exactly 77 bytes");
    }
    if (bytes[0] != 'C' || bytes[1] != 'V' || bytes[2] != 'S' || bytes[3] != 'I') {
        throw FormatError("Invalid Corvane sign-in payload magic");
    }
    if (bytes[4] != 1) {
        throw FormatError("Unsupported Corvane sign-in version");
    }
    if (bytes[5] == 0 || bytes[6] != 0 || bytes[7] != 0) {
        throw FormatError("Malformed Corvane sign-in header");
    }
    const std::int64_t issuedAt = readUint32(bytes, 56);
    const std::int64_t expiresAt = readUint32(bytes, 60);
    if (expiresAt <= issuedAt || expiresAt - issuedAt > kMaxLifetimeSeconds) {
        throw FormatError("Invalid Corvane sign-in lifetime");
    }
    const std::int64_t now = epochSeconds(clock.now());
    if (issuedAt > now + kClockSkewSeconds) {
        throw FormatError("Corvane sign-in request is not yet valid");
    }
    if (expiresAt <= now) {
        throw FormatError("Corvane sign-in request has expired");
    }
    ScanLoginPayload payload;
    payload.relyingPartyId_ = bytes[5];
    std::copy_n(bytes.begin() + 8, 16, payload.channelId_.begin());
    std::copy_n(bytes.begin() + 24, 32, payload.browserPublicKey_.begin());
    payload.expiresAt_ = expiresAt;
    return payload;
}

bool ScanLoginPayload::isSignInDeepLink(const DeepLinkUri& uri) {
    return uri.scheme() == "corvane" && !uri.hasFragment() && uri.host() == "signin" &&
           (uri.path().empty() || uri.path() == "/") && uri.queryParameters().size() == 1 &&
           uri.queryParameters()[0].first == "payload";
}

ScanLoginPayload ScanLoginPayload::decodeDeepLink(const DeepLinkUri& uri, const Clock& clock) {
    if (!isSignInDeepLink(uri)) {
        throw FormatError("Invalid Corvane sign-in link");
    }
    const auto bytes = decodeUnpaddedBase64Url(uri.queryParameters()[0].second);
    if (!bytes) {
        throw FormatError("Invalid Corvane sign-in link");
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
    for (unsigned i = 3; i >= 1; --i) {
        const std::uint8_t message[] = {255, static_cast<std::uint8_t>(i)};
        const unsigned j = firstMacByteModulo(channelId, message, i + 1);
        std::swap(choices[i], choices[j]);
    }
    return choices;
}

}  // namespace corvane
