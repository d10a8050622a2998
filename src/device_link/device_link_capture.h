#pragma once

#include <optional>
#include <vector>

#include <QCoroTask>

#include "core/auth_account.h"
#include "core/login_item.h"
#include "device_link/device_link_snapshot.h"
#include "scan_login/os_scan_login_key_store.h"
#include "scan_login/trusted_relying_party.h"
#include "security/backup.h"

namespace corvane {

// The snapshot a device link sends: copies of the vault's lists, the backup credentials as they
// are, and every stored sign-in key seed the accounts qualify for under the parties of `table`
// (the process-wide table in the program).
QCoro::Task<DeviceLinkSnapshot> captureDeviceLinkSnapshot(std::vector<AuthAccount> accounts,
                                                          std::optional<BackupCredentials> backup,
                                                          OsScanLoginKeyStore& store,
                                                          std::vector<LoginItem> logins,
                                                          std::vector<TrustedRelyingParty> table);

}  // namespace corvane
