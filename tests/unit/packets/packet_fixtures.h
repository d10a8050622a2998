#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/packet_reader.h"

namespace corvane::testing {

// A clock standing still at a whole Unix second, moved by hand.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(std::int64_t seconds) : now_(instantFromEpochSeconds(seconds)) {}
    Instant now() const override { return now_; }
    void set(Instant instant) { now_ = instant; }

  private:
    Instant now_;
};

// Writes a big-endian unsigned 32-bit value at `offset`.
inline void putUint32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<std::uint8_t>(value);
}

// Copies ASCII text into the bytes at `offset`.
inline void putText(Bytes& bytes, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
    }
}

// The instant the packet tests are run at.
inline constexpr std::int64_t kTestNow = 1'700'000'000;

// A valid enrollment packet: SHA-256, 8 digits, 45 s, the RFC 6238 secret "12345678901234567890",
// issued a minute before `kTestNow` and valid for an hour.
inline Bytes enrollmentPacket(std::string_view issuer = "Acme",
                              std::string_view label = "ann@acme.test") {
    Bytes packet(77, 0);
    putText(packet, 0, "CRVN");
    packet[4] = 1;
    packet[5] = 2;
    packet[6] = 8;
    packet[7] = 45;
    putUint32(packet, 8, kTestNow - 60);
    putUint32(packet, 12, kTestNow + 3600);
    packet[16] = 20;
    packet[17] = static_cast<std::uint8_t>(issuer.size());
    packet[18] = static_cast<std::uint8_t>(label.size());
    putText(packet, 19, "12345678901234567890");
    putText(packet, 39, issuer);
    putText(packet, 39 + issuer.size(), label);
    return packet;
}

// A valid sign-in packet: party 7, channel 00..0f, browser key 20..3f, issued at `kTestNow`, live
// for 60 seconds.
inline Bytes signInPacket() {
    Bytes packet(77, 0);
    putText(packet, 0, "CVSI");
    packet[4] = 1;
    packet[5] = 7;
    for (int i = 0; i < 16; ++i) {
        packet[8 + i] = static_cast<std::uint8_t>(i);
    }
    for (int i = 0; i < 32; ++i) {
        packet[24 + i] = static_cast<std::uint8_t>(0x20 + i);
    }
    putUint32(packet, 56, kTestNow);
    putUint32(packet, 60, kTestNow + 60);
    return packet;
}

// How a decoder refused its input: the message and the typed reason; "(decoded)" and no reason
// when it did not refuse, "(not a packet error)" when it threw another FormatError.
struct Refusal {
    std::string message;
    std::optional<PacketFault> fault;
    friend bool operator==(const Refusal&, const Refusal&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
        return out << '"' << refusal.message << "\" fault "
                   << (refusal.fault ? static_cast<int>(*refusal.fault) : -1);
    }
};

// Runs `decode` and reports how it refused.
template <typename Decode>
Refusal refusalOf(Decode&& decode) {
    try {
        decode();
    } catch (const PacketError& error) {
        return {error.message(), error.fault()};
    } catch (const FormatError& error) {
        return {"(not a packet error) " + error.message(), std::nullopt};
    }
    return {"(decoded)", std::nullopt};
}

}  // namespace corvane::testing
