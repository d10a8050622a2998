#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "core/clock.h"

namespace corvane {

// The 77-byte device-link packet ("CVLK") that a sending device shows as a circle: which transfer
// to fetch from the relay, the bearer token that admits the holder, and the validity window. An
// immutable value that never shares storage with the bytes it was read from.
class DeviceLinkPayload {
  public:
    // Builds the packet; ArgumentError for a transfer id other than 16 bytes, a token other than 32
    // bytes, a lifetime outside 1..600 seconds, or a time outside the packet's unsigned 32 bits.
    static Bytes encode(ByteView transferId, ByteView token, std::int64_t issuedAt,
                        std::int64_t expiresAt);
    // Checks the packet in its fixed order; FormatError naming the failed check. `clock` gives
    // "now" for the lifetime rules.
    static DeviceLinkPayload decode(ByteView bytes, const Clock& clock = SystemClock::instance());

    // Names the transfer on the relay.
    const std::array<std::uint8_t, 16>& transferId() const { return transferId_; }
    // The bearer secret for that transfer.
    const std::array<std::uint8_t, 32>& token() const { return token_; }
    // Start of validity, Unix seconds.
    std::int64_t issuedAt() const { return issuedAt_; }
    // End of validity, Unix seconds; dead from this second on.
    std::int64_t expiresAt() const { return expiresAt_; }
    // The transfer id as 32 lower-case hexadecimal digits.
    std::string transferIdHex() const;
    // The token as 64 lower-case hexadecimal digits.
    std::string tokenHex() const;

    friend bool operator==(const DeviceLinkPayload&, const DeviceLinkPayload&) = default;

  private:
    DeviceLinkPayload() = default;

    std::array<std::uint8_t, 16> transferId_{};
    std::array<std::uint8_t, 32> token_{};
    std::int64_t issuedAt_ = 0;
    std::int64_t expiresAt_ = 0;
};

}  // namespace corvane
