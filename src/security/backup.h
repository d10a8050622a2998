#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The cloud-backup credential pair: the vault id that names the backup on the service and the
// bearer token that admits the caller. An immutable value. Values from a recovery kit, a
// device link or the secure store are taken as they are.
struct BackupCredentials {
    std::string vaultId;  // 16 random bytes as unpadded base64url (22 characters) when generated
    std::string token;    // 32 random bytes as unpadded base64url (43 characters) when generated

    // The recovery kit: JSON indented by two spaces with "format" = "CorvaneRecoveryKit1",
    // "endpoint", "vaultId" and "token", in that order.
    std::string toRecoveryKit(std::string_view endpoint) const;
    // Reads a recovery kit. Text that is not JSON fails with the JSON parser's FormatError;
    // anything but an object with the right "format" and text "vaultId" and "token" fails with
    // the FormatError "Invalid Corvane recovery kit". "endpoint" is ignored.
    static BackupCredentials fromRecoveryKit(std::string_view text);

    friend bool operator==(const BackupCredentials&, const BackupCredentials&) = default;
};

// Fresh credentials: a 16-byte vault id, then a 32-byte token, both unpadded base64url.
BackupCredentials generateBackupCredentials();
// A fresh 32-byte token as unpadded base64url.
std::string generateBackupToken();

}  // namespace corvane
