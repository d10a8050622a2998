#pragma once

#include <string>
#include <string_view>

#include "core/auth_account.h"
#include "core/bytes.h"
#include "core/clock.h"
#include "core/deep_link_uri.h"

namespace corvane {

// The 77-byte enrollment packet ("CRVN") that hands one TOTP account over, read from a circular
// code, from base64url text or from a "corvane:" link. Only reads packets; every failure is a
// FormatError whose message names the check that failed.
class CorvanePayload {
  public:
    // Checks the packet field by field and builds the account with its stable id. `clock` gives
    // "now" for the expiry check.
    static AuthAccount decode(ByteView bytes, const Clock& clock = SystemClock::instance());
    // Decodes unpadded base64url text, then the packet.
    static AuthAccount decodeBase64Url(std::string_view text,
                                       const Clock& clock = SystemClock::instance());
    // Decodes an enrollment link: "corvane://totp/add?payload=TEXT" or "corvane://import/TEXT".
    static AuthAccount decodeDeepLink(const DeepLinkUri& uri,
                                      const Clock& clock = SystemClock::instance());

  private:
    friend struct CorvanePayloadTestAccess;
    // 64-bit FNV-1a of issuer, NUL, label, NUL, secret kept to 63 bits, as 16 hex digits.
    static std::string stableId(std::string_view issuer, std::string_view label,
                                std::string_view secretBase32);
};

}  // namespace corvane
