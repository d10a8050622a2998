#pragma once

#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "core/json.h"

namespace corvane {

// One stored sign-in key seed in its exported form: the seed for one relying party and one account
// label, as a device link carries it to another device.
struct ScanLoginCredential {
    std::int64_t relyingPartyId = 0;  // the relying party the key signs for
    std::string accountLabel;         // the account label, exactly as stored in the account
    Bytes seed;                       // the 32-byte Ed25519 seed (RFC 8032 private key)

    // {"relyingPartyId": n, "accountLabel": text, "seed": standard Base64 with padding}.
    Json toJson() const;
    // Reads the seed first (FormatError "Invalid scan-login credential seed" unless it decodes to
    // 32 bytes), then the id and the label (TypeError when missing or of the wrong type).
    static ScanLoginCredential fromJson(const Json& object);

    friend bool operator==(const ScanLoginCredential&, const ScanLoginCredential&) = default;
};

}  // namespace corvane
