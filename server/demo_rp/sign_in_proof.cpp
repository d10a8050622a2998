/*
 * Builds the byte forms of the demo's sign-in flow: the "CVSI" sign-in packet and the "CRVN"
 * enrollment packet, both zero-padded to kPacketBytes, plus the two-digit match code, six-digit
 * TOTP codes and the approval challenge. Each builder checks every size and time range first and
 * throws ArgumentError before writing anything. It then appends fixed-width fields big-endian
 * through the private helpers. The functions keep no state and can be called in any order.
 */
#include "sign_in_proof.h"

#include <algorithm>

#include "core/crypto_basics.h"
#include "core/error.h"

namespace corvane::demo {

namespace {

// Appends the low `bytes` bytes of `value`, most significant first; value 0x0102 with bytes 4
// gives 00 00 01 02, and any higher bytes are dropped by the cast.
void putBigEndian(Bytes& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void putText(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Times go into 4-byte fields, so negative values and values above 4294967295 are refused here
// rather than truncated by putBigEndian.
bool fitsUint32(std::int64_t value) {
    return value >= 0 && value <= 0xffffffffLL;
}

}  // namespace

// Keys HMAC-SHA-256 with the channel id over the browser key and takes its first byte mod 100 as
// two digits, so 7 gives "07" and 200 gives "00".
std::string matchCodeFor(ByteView channelId, ByteView browserPublicKey) {
    const Bytes mac = hmac(HashFunction::sha256, channelId, browserPublicKey);
    const int code = mac[0] % 100;
    return std::string{static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10)};
}

Bytes signInPacket(int partyId, ByteView channelId, ByteView browserPublicKey,
                   std::int64_t issuedAt, std::int64_t expiresAt) {
    if (partyId < 1 || partyId > 255 || channelId.size() != 16 || browserPublicKey.size() != 32 ||
        !fitsUint32(issuedAt) || !fitsUint32(expiresAt)) {
        throw ArgumentError(
            "A sign-in packet needs a party id, 16 channel bytes and a 32-byte key");
    }
    // The fields take 4+1+1+2+16+32+4+4 = 64 bytes: magic, version 1, party id, two zero bytes,
    // channel id, browser key, issue time and expiry time.
    Bytes packet;
    packet.reserve(kPacketBytes);
    putText(packet, "CVSI");
    packet.push_back(1);
    packet.push_back(static_cast<std::uint8_t>(partyId));
    packet.push_back(0);
    packet.push_back(0);
    packet.insert(packet.end(), channelId.begin(), channelId.end());
    packet.insert(packet.end(), browserPublicKey.begin(), browserPublicKey.end());
    putBigEndian(packet, static_cast<std::uint64_t>(issuedAt), 4);
    putBigEndian(packet, static_cast<std::uint64_t>(expiresAt), 4);
    // Pads the rest with zero bytes up to kPacketBytes.
    packet.resize(kPacketBytes, 0);
    return packet;
}

Bytes enrollmentPacket(std::string_view issuer, std::string_view label, ByteView secret,
                       std::int64_t issuedAt, std::int64_t expiresAt) {
    // The fixed part below takes 39 bytes (magic 4, four settings bytes, two times 8, three
    // lengths, secret 20), which leaves at most 38 bytes for issuer and label together.
    if (issuer.empty() || label.empty() || issuer.size() + label.size() > 38 ||
        secret.size() != 20 || !fitsUint32(issuedAt) || !fitsUint32(expiresAt)) {
        throw ArgumentError(
            "An enrollment packet needs a 20-byte secret and an issuer and label of 38 bytes at "
            "most together");
    }
    Bytes packet;
    packet.reserve(kPacketBytes);
    putText(packet, "CRVN");
    packet.push_back(1);  // version
    packet.push_back(1);  // HMAC-SHA-1
    packet.push_back(6);  // digits
    // The period must fit in one byte.
    packet.push_back(static_cast<std::uint8_t>(kTotpPeriod));
    putBigEndian(packet, static_cast<std::uint64_t>(issuedAt), 4);
    putBigEndian(packet, static_cast<std::uint64_t>(expiresAt), 4);
    // Each length byte precedes the secret and texts, so a reader can split issuer and label
    // without separators.
    packet.push_back(20);
    packet.push_back(static_cast<std::uint8_t>(issuer.size()));
    packet.push_back(static_cast<std::uint8_t>(label.size()));
    packet.insert(packet.end(), secret.begin(), secret.end());
    putText(packet, issuer);
    putText(packet, label);
    packet.resize(kPacketBytes, 0);
    return packet;
}

// Hashes the counter, written as 8 big-endian bytes, with HMAC-SHA-1. The low nibble of the
// 20-byte MAC's last byte picks an offset from 0 to 15, so offset+3 always stays inside the MAC.
// The four bytes there, with the top bit cleared, are taken mod 1000000 and left-padded, so 4211
// becomes "004211".
std::string totpCode(ByteView secret, std::uint64_t counter) {
    Bytes message;
    putBigEndian(message, counter, 8);
    const Bytes mac = hmac(HashFunction::sha1, secret, message);
    const std::size_t offset = mac.back() & 0x0f;
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(mac[offset + 3]);
    std::string code = std::to_string(binary % 1'000'000);
    return std::string(6 - code.size(), '0') + code;
}

// The fixed part is 88 bytes: the 21-byte tag, a zero byte, the party id, channel id 16, browser
// key 32, expiry 4, the two text lengths 2 each, counter 8 and the code's length byte. This sum is
// what the reserve counts.
Bytes approvalChallenge(int partyId, ByteView channelId, ByteView browserPublicKey,
                        std::int64_t expiresAt, std::string_view origin, std::string_view label,
                        std::string_view code, std::uint64_t counter) {
    // The limits match the widths of the length fields: two bytes for origin and label and one
    // byte for the code. An empty origin or an empty code still passes.
    if (partyId < 1 || partyId > 255 || channelId.size() != 16 || browserPublicKey.size() != 32 ||
        !fitsUint32(expiresAt) || origin.size() > 65535 || label.empty() || label.size() > 65535 ||
        code.size() > 255) {
        throw ArgumentError("The approval's fields do not fit its challenge");
    }
    Bytes challenge;
    challenge.reserve(88 + origin.size() + label.size() + code.size());
    putText(challenge, "CORVANE-SCAN-LOGIN-V1");
    challenge.push_back(0);
    challenge.push_back(static_cast<std::uint8_t>(partyId));
    challenge.insert(challenge.end(), channelId.begin(), channelId.end());
    challenge.insert(challenge.end(), browserPublicKey.begin(), browserPublicKey.end());
    putBigEndian(challenge, static_cast<std::uint64_t>(expiresAt), 4);
    putBigEndian(challenge, origin.size(), 2);
    putBigEndian(challenge, label.size(), 2);
    putBigEndian(challenge, counter, 8);
    putText(challenge, origin);
    putText(challenge, label);
    // The code has its own length byte because it comes last, after the variable-length texts.
    challenge.push_back(static_cast<std::uint8_t>(code.size()));
    putText(challenge, code);
    return challenge;
}

}  // namespace corvane::demo
