#include "core/corvane_payload.h"

#include <cstdint>
#include <cstdio>

#include "core/error.h"
#include "core/text.h"
#include "core/totp.h"

namespace corvane {
namespace {

constexpr std::size_t kPacketSize = 77;
constexpr std::size_t kSecretOffset = 19;
constexpr std::size_t kSecretSize = 20;
constexpr std::size_t kTextOffset = kSecretOffset + kSecretSize;
constexpr std::size_t kTextCapacity = kPacketSize - kTextOffset;  // 38

std::uint32_t readUint32(ByteView bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) << 24 |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 3]);
}

}  // namespace

AuthAccount CorvanePayload::decode(ByteView bytes, const Clock& clock) {
    if (bytes.size() != kPacketSize) {
        throw FormatError("Corvane payload must be exactly 77 bytes");
    }
    if (bytes[0] != 'C' || bytes[1] != 'R' || bytes[2] != 'V' || bytes[3] != 'N') {
        throw FormatError("Invalid Corvane payload magic");
    }
    if (bytes[4] != 1) {
        throw FormatError("Unsupported Corvane payload version");
    }
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    switch (bytes[5]) {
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
            throw FormatError("Invalid Corvane TOTP algorithm");
    }
    const int digits = bytes[6];
    if (digits != 6 && digits != 8) {
        throw FormatError("Corvane digits must be 6 or 8");
    }
    const int period = bytes[7];
    if (period < 15 || period > 120) {
        throw FormatError("Invalid Corvane TOTP period");
    }
    const std::int64_t issuedAt = readUint32(bytes, 8);
    const std::int64_t expiresAt = readUint32(bytes, 12);
    if (expiresAt != 0 && expiresAt < issuedAt) {
        throw FormatError("Corvane expiry precedes issue time");
    }
    if (expiresAt != 0 && epochSeconds(clock.now()) >= expiresAt) {
        throw FormatError("Corvane payload has expired");
    }
    if (bytes[16] != kSecretSize) {
        throw FormatError("Corvane v1 secret must be exactly 20 bytes");
    }
    const std::size_t issuerLength = bytes[17];
    const std::size_t labelLength = bytes[18];
    if (issuerLength == 0 || labelLength == 0 || issuerLength + labelLength > kTextCapacity) {
        throw FormatError("Invalid Corvane issuer or label length");
    }
    const std::size_t textEnd = kTextOffset + issuerLength + labelLength;
    for (std::size_t i = textEnd; i < kPacketSize; ++i) {
        if (bytes[i] != 0) {
            throw FormatError("Corvane payload padding must be zero");
        }
    }
    const std::string issuer = textOf(bytes.subspan(kTextOffset, issuerLength));
    const std::string label = textOf(bytes.subspan(kTextOffset + issuerLength, labelLength));
    if (!isValidUtf8(issuer) || !isValidUtf8(label)) {
        throw FormatError("Invalid UTF-8 in Corvane payload");
    }
    if (issuer.empty() || label.empty()) {
        throw FormatError("Corvane issuer and label must not be empty");
    }

    AuthAccount account;
    account.secret = Totp::encodeBase32(bytes.subspan(kSecretOffset, kSecretSize));
    account.issuer = issuer;
    account.label = label;
    account.algorithm = algorithm;
    account.digits = digits;
    account.period = period;
    account.id = stableId(account.issuer, account.label, account.secret);
    return account;
}

AuthAccount CorvanePayload::decodeBase64Url(std::string_view text, const Clock& clock) {
    const auto bytes = decodeUnpaddedBase64Url(text);
    if (!bytes) {
        throw FormatError("Invalid Corvane base64url payload");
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
            return decodeBase64Url(segments[0], clock);
        }
    }
    throw FormatError("Invalid Corvane import link");
}

std::string CorvanePayload::stableId(std::string_view issuer, std::string_view label,
                                     std::string_view secretBase32) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](std::string_view text) {
        for (char c : text) {
            hash =
                ((hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL) & 0x7fffffffffffffffULL;
        }
    };
    mix(issuer);
    mix(std::string_view("\0", 1));
    mix(label);
    mix(std::string_view("\0", 1));
    mix(secretBase32);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text, 16);
}

}  // namespace corvane
