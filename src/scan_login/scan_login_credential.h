#pragma once

#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "core/json.h"
#include "security/secret_bytes.h"

namespace corvane {

// One stored sign-in key seed in its exported form: the seed for one relying party and one account
// label, as a device link carries it to another device.
struct ScanLoginCredential {
    std::int64_t relyingPartyId = 0;  // the relying party the key signs for
    std::string accountLabel;         // the account label, exactly as stored in the account
    SecretBytes seed;                 // the 32-byte Ed25519 seed (RFC 8032 private key)

    // {"relyingPartyId": n, "accountLabel": text, "seed": standard Base64 with padding}.
    Json toJson() const;
    // Reads the seed first (FormatError "Invalid scan-login credential seed" unless it decodes to
    // 32 bytes), then the id and the label (TypeError when missing or of the wrong type).
    static ScanLoginCredential fromJson(const Json& object);

    // Same party, same label and the same seed (compared in constant time).
    friend bool operator==(const ScanLoginCredential& a, const ScanLoginCredential& b) {
        return a.relyingPartyId == b.relyingPartyId && a.accountLabel == b.accountLabel &&
               a.seed.size() == b.seed.size() && a.seed.equals(b.seed.view());
    }
};

}  // namespace corvane
