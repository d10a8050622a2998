#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth_account.h"
#include "core/bytes.h"
#include "core/clock.h"

namespace corvane {

// RFC 6238 time-based one-time passwords and RFC 4648 Base32 secrets. Stateless.
class Totp {
  public:
    // The account's code at the instant, exactly `digits` characters. FormatError for a secret
    // that is not Base32, DivisionByZeroError for a period of 0.
    static std::string generate(const AuthAccount& account, Instant instant);
    // Base32 text to bytes: case, white space, "-" and "=" anywhere are ignored; leftover bits are
    // dropped. FormatError "Secret must be RFC4648 Base32" when empty or holding another character.
    static Bytes decodeBase32(std::string_view text);
    // A secret as the user typed it, in the form an account stores: upper case, without any
    // white space, "=" or "-". Fails like decodeBase32 when what remains is not Base32.
    static std::string normalizeSecret(std::string_view typed);
    // Bytes to upper-case Base32 without padding; FormatError "Secret must not be empty".
    static std::string encodeBase32(ByteView bytes);
    // Seconds left in the account's current time step (1 … period), 0 for a period below 1.
    static std::int64_t remainingSeconds(const AuthAccount& account,
                                         std::optional<Instant> at = std::nullopt);
    // Seconds left in the current step of `period` (1 … period), 0 for a period below 1.
    static std::int64_t remainingSecondsInPeriod(std::int64_t period,
                                                 std::optional<Instant> at = std::nullopt);
    // Fraction of the current step still left, from 1.0 down to just above 0, by the system
    // clock with millisecond resolution; 0.0 for a period below 1.
    static double remainingFraction(std::int64_t period);
    // `remainingFraction` at a given instant (for a ring driven by an injected clock).
    static double remainingFractionAt(std::int64_t period, Instant at);
    // The time-step counter of the instant for `period` (epoch seconds / period);
    // DivisionByZeroError for a period of 0.
    static std::int64_t counterAt(std::int64_t period, Instant instant);
};

}  // namespace corvane
