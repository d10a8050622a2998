#include "device_link/device_link_payload.h"

#include <algorithm>

#include "core/error.h"

namespace corvane {
namespace {

constexpr std::size_t kPacketSize = 77;
constexpr std::int64_t kMaxLifetimeSeconds = 600;
constexpr std::int64_t kClockSkewSeconds = 10;
constexpr std::size_t kTransferIdOffset = 5;
constexpr std::size_t kTokenOffset = 21;
constexpr std::size_t kIssuedAtOffset = 53;
constexpr std::size_t kExpiresAtOffset = 57;

std::uint32_t readUint32(ByteView bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) << 24 |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 3]);
}

void writeUint32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<std::uint8_t>(value);
}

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
    Bytes packet(kPacketSize, 0);
    packet[0] = 'C';
    packet[1] = 'V';
    packet[2] = 'L';
    packet[3] = 'K';
    packet[4] = 1;
    std::copy(transferId.begin(), transferId.end(), packet.begin() + kTransferIdOffset);
    std::copy(token.begin(), token.end(), packet.begin() + kTokenOffset);
    writeUint32(packet, kIssuedAtOffset, static_cast<std::uint32_t>(issuedAt));
    writeUint32(packet, kExpiresAtOffset, static_cast<std::uint32_t>(expiresAt));
    return packet;
}

DeviceLinkPayload DeviceLinkPayload::decode(ByteView bytes, const Clock& clock) {
    if (bytes.size() != kPacketSize) {
        throw FormatError("Corvane device-link payload must be exactly 77 bytes");
    }
    if (bytes[0] != 'C' || bytes[1] != 'V' || bytes[2] != 'L' || bytes[3] != 'K') {
        throw FormatError("Invalid Corvane device-link payload magic");
    }
    if (bytes[4] != 1) {
        throw FormatError("Unsupported Corvane device-link version");
    }
    const std::int64_t issuedAt = readUint32(bytes, kIssuedAtOffset);
    const std::int64_t expiresAt = readUint32(bytes, kExpiresAtOffset);
    if (badLifetime(issuedAt, expiresAt)) {
        throw FormatError("Invalid Corvane device-link lifetime");
    }
    const std::int64_t now = epochSeconds(clock.now());
    if (issuedAt > now + kClockSkewSeconds) {
        throw FormatError("Corvane device-link is not yet valid");
    }
    if (expiresAt <= now) {
        throw FormatError("Corvane device-link has expired");
    }
    DeviceLinkPayload payload;
    std::copy_n(bytes.begin() + kTransferIdOffset, 16, payload.transferId_.begin());
    std::copy_n(bytes.begin() + kTokenOffset, 32, payload.token_.begin());
    payload.issuedAt_ = issuedAt;
    payload.expiresAt_ = expiresAt;
    return payload;
}

std::string DeviceLinkPayload::transferIdHex() const {
    return toHex(transferId_);
}

std::string DeviceLinkPayload::tokenHex() const {
    return toHex(token_);
}

}  // namespace corvane
