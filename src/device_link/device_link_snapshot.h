#pragma once

#include <optional>
#include <vector>

#include "core/auth_account.h"
#include "core/bytes.h"
#include "core/json.h"
#include "core/login_item.h"
#include "core/vault_contents.h"
#include "scan_login/scan_login_credential.h"
#include "security/backup.h"

namespace corvane {

// What a device link carries from the sending device: its whole vault, its sign-in key seeds and
// its cloud-backup credentials if it has any. An immutable value; its UTF-8 JSON form is the
// plaintext that the link envelope seals.
struct DeviceLinkSnapshot {
    std::vector<AuthAccount> accounts;               // all accounts of the sender, in vault order
    std::vector<LoginItem> logins;                   // all logins of the sender, in vault order
    std::vector<ScanLoginCredential> scanLoginKeys;  // the sender's stored sign-in key seeds
    std::optional<BackupCredentials> backup;         // the sender's backup credentials, if any

    // {"v": 1, "format": "CorvaneDeviceLink1", "accounts", "logins", "scanLoginKeys"[, "backup"]}.
    Json toJson() const;
    // The compact JSON form as UTF-8 bytes.
    Bytes encode() const;
    // Reads the bytes back: FormatError for bad UTF-8, bad JSON, a non-object ("Invalid Corvane
    // device-link snapshot"), a wrong "v" or "format" ("Unsupported Corvane device-link
    // snapshot") or missing lists; an entry's own error fails the whole decode.
    static DeviceLinkSnapshot decode(ByteView bytes);
    // The local vault with the snapshot merged in: an incoming entry replaces the local entry with
    // its id (in place) or with its identity (issuer and label, or title, username and url, trimmed
    // and lower-cased; the local one is dropped and the incoming one appended); unmatched local
    // entries stay where they are.
    VaultContents mergedVault(const VaultContents& local) const;
};

}  // namespace corvane
