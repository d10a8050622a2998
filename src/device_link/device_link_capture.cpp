/*
 * Builds the device-link snapshot from the caller's vault lists, backup credentials and key store,
 * awaiting the export of sign-in key seeds before filling in the rest.
 */
#include "device_link/device_link_capture.h"

namespace corvane {

QCoro::Task<DeviceLinkSnapshot> captureDeviceLinkSnapshot(std::vector<AuthAccount> accounts,
                                                          std::optional<BackupCredentials> backup,
                                                          OsScanLoginKeyStore& store,
                                                          std::vector<LoginItem> logins,
                                                          std::vector<TrustedRelyingParty> table) {
    DeviceLinkSnapshot snapshot;
    // Must run before the accounts are moved into the snapshot below, since the export reads that
    // same vector.
    snapshot.scanLoginKeys = co_await exportScanLoginKeys(store, accounts, std::move(table));
    snapshot.accounts = std::move(accounts);
    snapshot.logins = std::move(logins);
    snapshot.backup = std::move(backup);
    co_return snapshot;
}

}  // namespace corvane
