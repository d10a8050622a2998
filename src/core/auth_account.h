#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace corvane {

// HMAC hash of a TOTP account. The declaration order is the index used on the wire.
enum class TotpAlgorithm { sha1 = 0, sha256 = 1, sha512 = 2 };

// Wire name of the algorithm: "SHA1", "SHA256" or "SHA512".
std::string_view wireName(TotpAlgorithm algorithm);
// Parses a wire name in any letter case; anything else fails with the FormatError
// "Unsupported TOTP algorithm: <text as given>".
TotpAlgorithm parseTotpAlgorithm(std::string_view text);

// One TOTP account of the vault. An immutable value: edits build a new one. The type checks no
// field value; the places that create accounts do.
struct AuthAccount {
    std::string id;      // identity within the vault; replace and delete match on it
    std::string issuer;  // service name: card title, search, sort and grouping key
    std::string label;   // account name within the service
    std::string secret;  // shared secret as RFC 4648 Base32 text
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;  // HMAC hash
    std::int64_t digits = 6;                        // code length, 6 or 8 from every creator
    std::int64_t period = 30;                       // time step in seconds

    // JSON object with "id", "issuer", "label", "secret", "algorithm", "digits", "period" in order.
    Json toJson() const;
    // Reads all seven members (required, typed); TypeError or FormatError on bad input.
    static AuthAccount fromJson(const Json& object);

    friend bool operator==(const AuthAccount&, const AuthAccount&) = default;
};

}  // namespace corvane

template <>
struct std::hash<corvane::AuthAccount> {
    std::size_t operator()(const corvane::AuthAccount& account) const noexcept;
};
