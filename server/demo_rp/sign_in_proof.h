#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace corvane::demo {

// What a relying party computes on its own side of scan-to-sign-in, without Qt: the packets it
// shows as circles, the match code beside the sign-in circle, the TOTP code it expects and the
// exact challenge the program signs. Every function here is pure.

// Length of every circle's packet.
inline constexpr std::size_t kPacketBytes = 77;
// The TOTP step of the accounts this party enrolls.
inline constexpr std::int64_t kTotpPeriod = 30;

// The two-digit code the browser shows beside the sign-in circle: the first byte of
// HMAC-SHA-256 keyed with the channel id over the browser key, modulo 100, zero-padded.
std::string matchCodeFor(ByteView channelId, ByteView browserPublicKey);

// The "CVSI" version 1 packet of a sign-in request (16-byte channel id, 32-byte browser key,
// times in Unix seconds; the 13 tail bytes are zero). ArgumentError for wrong lengths or a party
// id outside 1 to 255.
Bytes signInPacket(int partyId, ByteView channelId, ByteView browserPublicKey,
                   std::int64_t issuedAt, std::int64_t expiresAt);

// The "CRVN" version 1 packet of an enrollment: HMAC-SHA-1, 6 digits, a 30-second step, the
// 20-byte secret, the issuer and the label (together at most 38 UTF-8 bytes, neither empty),
// zero padding. ArgumentError when the texts or the secret do not fit.
Bytes enrollmentPacket(std::string_view issuer, std::string_view label, ByteView secret,
                       std::int64_t issuedAt, std::int64_t expiresAt);

// The 6-digit TOTP code (RFC 6238 with HMAC-SHA-1) of the secret for a time-step counter.
std::string totpCode(ByteView secret, std::uint64_t counter);

// The bytes the program signs to approve a sign-in: "CORVANE-SCAN-LOGIN-V1" and a zero byte, the
// party id, channel id, browser key, expiry (32 bits), the lengths of origin and label (16 bits
// each), the counter (64 bits), the origin, the label, the code's length and the code; integers
// big-endian. `origin` is the canonical "https://host" form. ArgumentError for fields that do not
// fit.
Bytes approvalChallenge(int partyId, ByteView channelId, ByteView browserPublicKey,
                        std::int64_t expiresAt, std::string_view origin, std::string_view label,
                        std::string_view code, std::uint64_t counter);

}  // namespace corvane::demo
