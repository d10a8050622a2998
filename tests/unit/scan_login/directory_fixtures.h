#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/json.h"
#include "scan_login/relying_party_directory.h"
#include "security/base64.h"
#include "security/crypto.h"

namespace corvane::testing {

// A clock standing still at a whole Unix second, moved by hand.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(std::int64_t seconds) : now_(instantFromEpochSeconds(seconds)) {}
    Instant now() const override { return now_; }
    void setSeconds(std::int64_t seconds) { now_ = instantFromEpochSeconds(seconds); }

  private:
    Instant now_;
};

inline constexpr std::int64_t kNow = 1'750'000'000;
inline constexpr const char* kDomain = "norrin.example";

// The directory signer of these tests (the service's key in production).
inline const SecretBytes& signingSeed() {
    static const SecretBytes seed(Bytes(32, 0x5a));
    return seed;
}

inline RelyingPartyDirectory::Trust testTrust() {
    return {Crypto::ed25519PublicKey(signingSeed()), kDomain};
}

// The base64url signature of a canonical text, as the service would make it.
inline std::string signCanonical(const std::string& canonical, bool padded = false) {
    Bytes message = bytesOf("CORVANE-RP-DIRECTORY-V1");
    message.push_back(0);
    message.insert(message.end(), canonical.begin(), canonical.end());
    const Bytes signature = Crypto::ed25519Sign(signingSeed(), message);
    return padded ? toBase64Url(signature) : toBase64UrlUnpadded(signature);
}

// A directory row with the four covered members.
inline Json row(std::int64_t id, std::string name, std::string origin, std::string issuer) {
    Json object = Json::object();
    object["id"] = id;
    object["name"] = std::move(name);
    object["origin"] = std::move(origin);
    object["accountIssuer"] = std::move(issuer);
    return object;
}

// A document signed over its own contents.
inline Json signedDocument(std::int64_t issuedAt, Json parties) {
    Json document = Json::object();
    document["algorithm"] = "Ed25519";
    document["issuedAt"] = issuedAt;
    document["parties"] = parties;
    document["signature"] =
        signCanonical(RelyingPartyDirectory::canonicalPayload(document["issuedAt"], parties));
    return document;
}

// Two well-formed rows on the test domain.
inline Json twoRows() {
    return Json::array({row(12, "Ledgerly", "https://books.norrin.example", "Ledgerly"),
                        row(3, "Quarry", "https://quarry.norrin.example", "Quarry")});
}

}  // namespace corvane::testing
