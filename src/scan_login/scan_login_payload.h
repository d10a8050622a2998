#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/deep_link_uri.h"

namespace corvane {

// A browser's sign-in request as carried by a 77-byte "CVSI" packet. An immutable value that never
// shares storage with the bytes it was read from.
class ScanLoginPayload {
  public:
    // Checks the packet in its fixed order and builds the value; FormatError naming the failed
    // check. `clock` gives "now" for the lifetime rules.
    static ScanLoginPayload decode(ByteView bytes, const Clock& clock = SystemClock::instance());
    // Whether the link is "corvane://signin" with an empty or "/" path, no fragment and exactly one
    // query parameter, "payload". Never fails.
    static bool isSignInDeepLink(const DeepLinkUri& uri);
    // Decodes a sign-in link's payload parameter (unpadded base64url) and then the packet.
    static ScanLoginPayload decodeDeepLink(const DeepLinkUri& uri,
                                           const Clock& clock = SystemClock::instance());

    // The relying party's one-byte id, 1 to 255.
    std::uint8_t relyingPartyId() const { return relyingPartyId_; }
    // The sign-in channel on the party's service.
    const std::array<std::uint8_t, 16>& channelId() const { return channelId_; }
    // The browser session's public key, opaque bytes.
    const std::array<std::uint8_t, 32>& browserPublicKey() const { return browserPublicKey_; }
    // End of validity in Unix seconds; dead from this second on.
    std::int64_t expiresAt() const { return expiresAt_; }
    // The channel id as 32 lower-case hexadecimal digits.
    std::string channelIdHex() const;
    // Two decimal digits both sides derive from the channel id and the browser key.
    std::string matchCode() const;

    friend bool operator==(const ScanLoginPayload&, const ScanLoginPayload&) = default;

  private:
    ScanLoginPayload() = default;

    std::uint8_t relyingPartyId_ = 0;
    std::array<std::uint8_t, 16> channelId_{};
    std::array<std::uint8_t, 32> browserPublicKey_{};
    std::int64_t expiresAt_ = 0;
};

// Four distinct two-digit codes for the user to choose from, the match code among them, the same
// four in the same order for the same channel id and code. FormatError "Invalid match-code choices"
// when the match code is not exactly two decimal digits.
std::vector<std::string> buildMatchCodeChoices(std::string_view matchCode, ByteView channelId);

}  // namespace corvane
