#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>

#include "core/auth_account.h"
#include "scan_login/scan_login_credential.h"
#include "scan_login/trusted_relying_party.h"
#include "security/secret_bytes.h"
#include "security/secure_store.h"

namespace corvane {

// The device's sign-in keys in the OS secure store: one 32-byte Ed25519 seed per relying party
// and account label, in standard Base64. Entries are never deleted.
class OsScanLoginKeyStore {
  public:
    explicit OsScanLoginKeyStore(std::shared_ptr<SecureStore> store);

    // "corvane_scan_login_ed25519_v2_<id>_<SHA-256 of the label, hex>"; the label is used exactly
    // as stored, untrimmed.
    static std::string storageKey(std::int64_t relyingPartyId, std::string_view accountLabel);

    // The seed, or none when absent; ScanLoginException "Invalid OS-protected sign-in
    // credential" when the entry does not hold 32 bytes.
    QCoro::Task<std::optional<SecretBytes>> readSeed(std::int64_t relyingPartyId,
                                                     std::string accountLabel);
    // Stores the seed, replacing any earlier one; ArgumentError "Ed25519 seed must contain 32
    // bytes" for another length.
    QCoro::Task<> writeSeed(std::int64_t relyingPartyId, std::string accountLabel,
                            SecretBytes seed);
    // Writes every credential in list order, one after another; the first failure stops the rest.
    QCoro::Task<> importAll(std::vector<ScanLoginCredential> credentials);

  private:
    std::shared_ptr<SecureStore> store_;
};

// The stored seeds of the vault's accounts, for a device link: for each account in vault order
// and each table row in table order whose party the account may approve for, the seed under
// (row id, label as stored) when there is one.
QCoro::Task<std::vector<ScanLoginCredential>> exportScanLoginKeys(
    OsScanLoginKeyStore& store, std::vector<AuthAccount> accounts,
    std::vector<TrustedRelyingParty> table);

}  // namespace corvane
