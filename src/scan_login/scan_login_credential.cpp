/*
 * Converts a scan-login credential to and from a JSON object, with the seed in standard Base64.
 */
#include "scan_login/scan_login_credential.h"

#include "core/error.h"
#include "security/base64.h"

namespace corvane {

Json ScanLoginCredential::toJson() const {
    Json object = Json::object();
    object["relyingPartyId"] = relyingPartyId;
    object["accountLabel"] = accountLabel;
    object["seed"] = toBase64(seed.view());
    return object;
}

ScanLoginCredential ScanLoginCredential::fromJson(const Json& object) {
    requireObject(object, "Scan-login credential");
    // The seed is decoded and length-checked before the other fields are read, so any seed that
    // does not decode to 32 bytes fails first.
    SecretBytes seed(fromBase64(requireString(object, "seed")));
    if (seed.size() != 32) {
        throw FormatError("Invalid scan-login credential seed");
    }
    ScanLoginCredential credential;
    credential.seed = std::move(seed);
    credential.relyingPartyId = requireInteger(object, "relyingPartyId");
    credential.accountLabel = requireString(object, "accountLabel");
    return credential;
}

}  // namespace corvane
