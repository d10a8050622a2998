/*
 * Checks and reads fixed-size binary packets: the PacketReader constructor rejects a wrong length,
 * magic or version, uint32 then reads big-endian fields, and lifetime checks the issued and expiry
 * times against a clock. Every failure goes through failPacket as a PacketError carrying a
 * PacketFault.
 */
#include "core/packet_reader.h"

namespace corvane {

bool hasPacketMagic(ByteView bytes, std::string_view magic) {
    if (bytes.size() < magic.size()) {
        return false;
    }
    for (std::size_t i = 0; i < magic.size(); ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(magic[i])) {
            return false;
        }
    }
    return true;
}

void putUint32BigEndian(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<std::uint8_t>(value);
}

void failPacket(PacketFault fault, const char* message) {
    throw PacketError(fault, message);
}

PacketReader::PacketReader(ByteView bytes, const PacketHeader& header) : bytes_(bytes) {
    // Length is checked first so the magic and version reads below stay inside the packet.
    if (bytes.size() != kPacketSize) {
        failPacket(PacketFault::length, header.lengthMessage);
    }
    if (!hasPacketMagic(bytes, header.magic)) {
        failPacket(PacketFault::magic, header.magicMessage);
    }
    if (bytes[header.magic.size()] != header.version) {
        failPacket(PacketFault::version, header.versionMessage);
    }
}

std::uint32_t PacketReader::uint32(std::size_t offset) const {
    // Most significant byte first: 00 00 01 02 reads as 258.
    return static_cast<std::uint32_t>(bytes_[offset]) << 24 |
           static_cast<std::uint32_t>(bytes_[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes_[offset + 2]) << 8 |
           static_cast<std::uint32_t>(bytes_[offset + 3]);
}

PacketTimes PacketReader::lifetime(const PacketLifetimeRules& rules, const Clock& clock) const {
    const PacketTimes times{uint32(rules.issuedAtOffset), uint32(rules.expiresAtOffset)};
    if (rules.rule == ExpiryRule::openEnded) {
        // An expiry of 0 means the packet never expires, so no time check runs.
        if (times.expiresAt == 0) {
            return times;
        }
        if (times.expiresAt < times.issuedAt) {
            failPacket(PacketFault::lifetime, rules.lifetimeMessage);
        }
        if (epochSeconds(clock.now()) >= times.expiresAt) {
            failPacket(PacketFault::expired, rules.expiredMessage);
        }
        return times;
    }
    // The subtraction runs only once expiresAt is above issuedAt, so it cannot wrap; issued 1000,
    // expires 1600 and longestSeconds 300 give a span of 600 and a lifetime fault.
    if (times.expiresAt <= times.issuedAt ||
        times.expiresAt - times.issuedAt > rules.longestSeconds) {
        failPacket(PacketFault::lifetime, rules.lifetimeMessage);
    }
    const std::int64_t now = epochSeconds(clock.now());
    // A packet issued slightly ahead of this clock is still taken, up to kPacketClockSkewSeconds.
    if (times.issuedAt > now + kPacketClockSkewSeconds) {
        failPacket(PacketFault::notYetValid, rules.notYetValidMessage);
    }
    if (times.expiresAt <= now) {
        failPacket(PacketFault::expired, rules.expiredMessage);
    }
    return times;
}

}  // namespace corvane
