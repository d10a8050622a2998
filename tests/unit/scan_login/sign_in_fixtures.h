/*
 * Builds deterministic sign-in test data: raw packet bytes, the payload decoded from them,
 * relying-party rows, the context object a service answers with, and a sample authenticator
 * account. All times are tied to kNow, so tests pair these values with FixedClock(kNow) and push
 * the clock forward to reach expiry.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/auth_account.h"
#include "core/bytes.h"
#include "core/json.h"
#include "directory_fixtures.h"
#include "scan_login/scan_login_payload.h"
#include "scan_login/trusted_relying_party.h"
#include "security/base64.h"

namespace corvane::testing {

// The bytes of a sign-in packet for the party, issued 5 s before kNow and valid for 60 s.
inline Bytes signInPacket(std::uint8_t partyId = 2, std::uint8_t channelSeed = 0x10) {
    // Layout is 77 bytes: a 4-byte magic at 0, 1 at byte 4, the party id at byte 5, 16 channel
    // bytes at 8, 32 bytes at 24, and two 32-bit times at 56 and 60. Bytes 6–7 and 64–76 stay
    // zero.
    Bytes packet(77, 0);
    const std::string magic = "CVSI";
    std::copy(magic.begin(), magic.end(), packet.begin());
    packet[4] = 1;
    packet[5] = partyId;
    for (int i = 0; i < 16; ++i) {
        // The channel bytes step by 7 from channelSeed and wrap modulo 256; the default seed 0x10
        // gives 0x10, 0x17, 0x1e and so on.
        packet[8 + i] = static_cast<std::uint8_t>(channelSeed + i * 7);
    }
    for (int i = 0; i < 32; ++i) {
        packet[24 + i] = static_cast<std::uint8_t>(0xa0 + i);
    }
    // Writes the value big-endian, with the most significant byte at offset.
    const auto put = [&packet](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            packet[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    // Issued at kNow − 5 and expiring at kNow + 55; both are cut to 32 bits.
    put(56, static_cast<std::uint32_t>(kNow - 5));
    put(60, static_cast<std::uint32_t>(kNow + 55));
    return packet;
}

// The decoded signInPacket.
inline ScanLoginPayload signInPayload(std::uint8_t partyId = 2, std::uint8_t channelSeed = 0x10) {
    // Decoding at kNow falls inside the packet's validity window, so the decode does not fail on
    // time.
    return ScanLoginPayload::decode(signInPacket(partyId, channelSeed), FixedClock(kNow));
}

inline TrustedRelyingParty partyAt(int id, const std::string& origin, const std::string& issuer) {
    return TrustedRelyingParty{id, issuer, DeepLinkUri::parse(origin), issuer};
}

// The context object a well-behaved service answers for the payload.
inline Json contextFor(const ScanLoginPayload& payload,
                       const std::string& origin = "https://mail.norrin.example") {
    Json object = Json::object();
    // Each field is copied from the payload, so the context matches it; only origin and userAgent
    // are free values.
    object["channelId"] = payload.channelIdHex();
    object["origin"] = origin;
    object["browserPublicKey"] = toBase64UrlUnpadded(payload.browserPublicKey());
    object["expiresAt"] = payload.expiresAt();
    object["matchCode"] = payload.matchCode();
    object["userAgent"] = "Firefox on Linux";
    return object;
}

// The id comes from the label, so label "ann" gives "id-ann". Every account shares one fixed
// secret, and digits defaults to 6.
inline AuthAccount account(std::string issuer, std::string label, std::int64_t digits = 6) {
    AuthAccount a;
    a.id = "id-" + label;
    a.issuer = std::move(issuer);
    a.label = std::move(label);
    a.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    a.digits = digits;
    return a;
}

}  // namespace corvane::testing
