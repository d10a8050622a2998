#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/error.h"

namespace corvane {

// Every packet a circular code carries has this size.
inline constexpr std::size_t kPacketSize = 77;

// Why a packet (or the text that carried it) was refused. Callers branch on this; the message
// beside it is for people.
enum class PacketFault {
    length,       // not exactly kPacketSize bytes
    magic,        // the first four bytes name another kind of packet
    version,      // a version of the packet this program does not read
    field,        // a header or body field breaks its rule
    lifetime,     // the validity window itself is malformed
    notYetValid,  // issued further ahead of the clock than the tolerated skew
    expired,      // the expiry second has come
    carrier,      // the base64url text or link that carried the packet is malformed
};

// A FormatError raised by a packet decoder, with the reason as a type.
class PacketError : public FormatError {
  public:
    PacketError(PacketFault fault, std::string message)
        : FormatError(std::move(message)), fault_(fault) {}
    // The check that failed.
    PacketFault fault() const noexcept { return fault_; }

  private:
    PacketFault fault_;
};

// The head that identifies a packet kind, with the messages its decoder reports.
struct PacketHeader {
    std::string_view magic;      // four ASCII bytes
    std::uint8_t version;        // the one version that is read
    const char* lengthMessage;   // the packet is not kPacketSize bytes
    const char* magicMessage;    // the magic differs
    const char* versionMessage;  // the version differs
};

// How a packet's two 32-bit times bound its validity.
enum class ExpiryRule {
    // expires-at after issued-at by at most the longest lifetime; issued-at not beyond the clock
    // skew ahead of now; dead from expires-at on.
    windowed,
    // an expires-at of 0 never expires; otherwise it may not precede issued-at and the packet is
    // dead from it on. The issue time is not compared with the clock.
    openEnded,
};

// Where a packet keeps its times and what its decoder says when they are wrong.
struct PacketLifetimeRules {
    ExpiryRule rule;
    std::size_t issuedAtOffset;
    std::size_t expiresAtOffset;
    std::int64_t longestSeconds;     // windowed only
    const char* lifetimeMessage;     // the window is malformed
    const char* notYetValidMessage;  // windowed only
    const char* expiredMessage;
};

// The two times of a packet that passed its lifetime checks, Unix seconds.
struct PacketTimes {
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
};

// How far a sender's clock may run ahead of ours.
inline constexpr std::int64_t kPacketClockSkewSeconds = 10;

// True when the bytes begin with the four-byte magic.
bool hasPacketMagic(ByteView bytes, std::string_view magic);

// Writes a big-endian unsigned 32-bit value at `offset`.
void putUint32BigEndian(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

// Reads one packet after checking its length, magic (byte by byte) and version, in that order.
// The bytes must outlive the reader.
class PacketReader {
  public:
    // Throws PacketError with the header's message for the first of the three checks that fails.
    PacketReader(ByteView bytes, const PacketHeader& header);

    std::uint8_t byte(std::size_t offset) const { return bytes_[offset]; }
    // The big-endian unsigned 32-bit value at `offset`.
    std::uint32_t uint32(std::size_t offset) const;
    ByteView slice(std::size_t offset, std::size_t length) const {
        return bytes_.subspan(offset, length);
    }
    // Checks the two times against each other and against `clock` by `rules`; PacketError with
    // fault lifetime, notYetValid or expired.
    PacketTimes lifetime(const PacketLifetimeRules& rules, const Clock& clock) const;

  private:
    ByteView bytes_;
};

// Throws the PacketError of `fault` with `message`.
[[noreturn]] void failPacket(PacketFault fault, const char* message);

}  // namespace corvane
