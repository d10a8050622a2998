/*
 * Builds and reads the JSON recovery kit for the backup credentials, and makes fresh credentials
 * and tokens from secure random bytes encoded as unpadded base64url.
 */
#include "security/backup.h"

#include "core/crypto_basics.h"
#include "core/error.h"
#include "core/json.h"
#include "security/base64.h"

namespace corvane {
namespace {

constexpr const char* kRecoveryKitFormat = "CorvaneRecoveryKit1";

// `count` secure random bytes as URL-safe Base64 with every "=" removed.
std::string randomBase64Url(std::size_t count) {
    return toBase64UrlUnpadded(secureRandomBytes(count));
}

}  // namespace

std::string BackupCredentials::toRecoveryKit(std::string_view endpoint) const {
    Json kit = Json::object();
    kit["format"] = kRecoveryKitFormat;
    kit["endpoint"] = std::string(endpoint);
    kit["vaultId"] = vaultId;
    kit["token"] = token;
    return dumpIndented(kit);
}

BackupCredentials BackupCredentials::fromRecoveryKit(std::string_view text) {
    const Json kit = parseJson(text);
    if (!kit.is_object()) {
        throw FormatError("Invalid Corvane recovery kit");
    }
    const auto format = kit.find("format");
    const auto vaultId = kit.find("vaultId");
    const auto token = kit.find("token");
    // Each of the three members must be present and a string, and "format" must equal the exact
    // kit name; a wrong type fails the same way as a missing member.
    if (format == kit.end() || !format->is_string() || *format != kRecoveryKitFormat ||
        vaultId == kit.end() || !vaultId->is_string() || token == kit.end() ||
        !token->is_string()) {
        throw FormatError("Invalid Corvane recovery kit");
    }
    return {vaultId->get<std::string>(), token->get<std::string>()};
}

BackupCredentials generateBackupCredentials() {
    BackupCredentials credentials;
    credentials.vaultId = randomBase64Url(16);
    // The vault id is drawn before the token, each from its own call to the random source.
    credentials.token = randomBase64Url(32);
    return credentials;
}

std::string generateBackupToken() {
    return randomBase64Url(32);
}

}  // namespace corvane
