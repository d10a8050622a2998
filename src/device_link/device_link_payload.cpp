/*
 * Builds and reads the fixed-layout device-link packet: magic and version, a 16-byte transfer id,
 * a 32-byte token and two big-endian 32-bit times. encode checks sizes and lifetime itself and
 * writes each field by offset; decode leaves the header and lifetime checks to PacketReader under
 * the rules below, then copies the fields out.
 */
#include "device_link/device_link_payload.h"

#include <algorithm>

#include "core/error.h"
#include "core/packet_reader.h"

namespace corvane {
namespace {

constexpr std::int64_t kMaxLifetimeSeconds = 600;
// Offsets follow the 4-byte magic and 1-byte version: id at 5 to 20, token at 21 to 52, issue time
// at 53 to 56, expiry at 57 to 60.
constexpr std::size_t kTransferIdOffset = 5;
constexpr std::size_t kTokenOffset = 21;
constexpr std::size_t kIssuedAtOffset = 53;
constexpr std::size_t kExpiresAtOffset = 57;
constexpr PacketHeader kHeader{"CVLK", 1, "Corvane device-link payload must be exactly 77 bytes",
                               "Invalid Corvane device-link payload magic",
                               "Unsupported Corvane device-link version"};
constexpr PacketLifetimeRules kLifetime{ExpiryRule::windowed,
                                        kIssuedAtOffset,
                                        kExpiresAtOffset,
                                        kMaxLifetimeSeconds,
                                        "Invalid Corvane device-link lifetime",
                                        "Corvane device-link is not yet valid",
                                        "Corvane device-link has expired"};

// Rejects zero or negative lifetimes and any over ten minutes: issued 1000 with expiry 1600
// passes, while expiry 1601 or 1000 fails.
bool badLifetime(std::int64_t issuedAt, std::int64_t expiresAt) {
    return expiresAt <= issuedAt || expiresAt - issuedAt > kMaxLifetimeSeconds;
}

}  // namespace

Bytes DeviceLinkPayload::encode(ByteView transferId, ByteView token, std::int64_t issuedAt,
                                std::int64_t expiresAt) {
    if (transferId.size() != 16) {
        throw ArgumentError("Device-link transfer id must be 16 bytes");
    }
    if (token.size() != 32) {
        throw ArgumentError("Device-link token must be 32 bytes");
    }
    if (badLifetime(issuedAt, expiresAt)) {
        throw ArgumentError("Invalid Corvane device-link lifetime");
    }
    // The packet holds unsigned 32-bit seconds; a time outside them would be written cut off.
    if (issuedAt < 0 || expiresAt > static_cast<std::int64_t>(UINT32_MAX)) {
        throw ArgumentError("Device-link times must fit in 32 bits");
    }
    // Bytes from offset 61 to the end are never written and stay zero.
    Bytes packet(kPacketSize, 0);
    std::copy(kHeader.magic.begin(), kHeader.magic.end(), packet.begin());
    packet[kHeader.magic.size()] = kHeader.version;
    std::copy(transferId.begin(), transferId.end(), packet.begin() + kTransferIdOffset);
    std::copy(token.begin(), token.end(), packet.begin() + kTokenOffset);
    putUint32BigEndian(packet, kIssuedAtOffset, static_cast<std::uint32_t>(issuedAt));
    putUint32BigEndian(packet, kExpiresAtOffset, static_cast<std::uint32_t>(expiresAt));
    return packet;
}

DeviceLinkPayload DeviceLinkPayload::decode(ByteView bytes, const Clock& clock) {
    // The reader checks length, magic and version on construction, then the lifetime against the
    // clock, so field bytes are read only from a packet that passed both.
    const PacketReader packet(bytes, kHeader);
    const PacketTimes times = packet.lifetime(kLifetime, clock);
    DeviceLinkPayload payload;
    const ByteView transferId = packet.slice(kTransferIdOffset, 16);
    const ByteView token = packet.slice(kTokenOffset, 32);
    // Copied into the payload's own arrays so it never aliases the caller's buffer.
    std::copy(transferId.begin(), transferId.end(), payload.transferId_.begin());
    std::copy(token.begin(), token.end(), payload.token_.begin());
    payload.issuedAt_ = times.issuedAt;
    payload.expiresAt_ = times.expiresAt;
    return payload;
}

std::string DeviceLinkPayload::transferIdHex() const {
    return toHex(transferId_);
}

std::string DeviceLinkPayload::tokenHex() const {
    return toHex(token_);
}

}  // namespace corvane
