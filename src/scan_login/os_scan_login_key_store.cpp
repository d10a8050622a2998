/*
 * Keeps Ed25519 seeds for scan sign-in in the OS secure store, base64-encoded under a key derived
 * from party and account. Reads and writes check the seed length and wipe their temporary copies
 * after use. importAll writes credentials in sequence, and exportScanLoginKeys reads back every
 * seed that belongs to a trusted pair of account and party.
 */
#include "scan_login/os_scan_login_key_store.h"

#include "core/crypto_basics.h"
#include "core/error.h"
#include "scan_login/approval_challenge.h"
#include "scan_login/scan_login_exception.h"
#include "security/base64.h"

namespace corvane {

namespace {
constexpr std::size_t kSeedSize = 32;
}  // namespace

OsScanLoginKeyStore::OsScanLoginKeyStore(std::shared_ptr<SecureStore> store)
    : store_(std::move(store)) {}

std::string OsScanLoginKeyStore::storageKey(std::int64_t relyingPartyId,
                                            std::string_view accountLabel) {
    // The label is hashed, so the raw label never appears in the key name. For example, party 7
    // gives the prefix, "7_", and the SHA-256 digest as hex.
    return "corvane_scan_login_ed25519_v2_" + std::to_string(relyingPartyId) + "_" +
           toHex(sha256(bytesOf(accountLabel)));
}

QCoro::Task<std::optional<SecretBytes>> OsScanLoginKeyStore::readSeed(std::int64_t relyingPartyId,
                                                                      std::string accountLabel) {
    std::optional<std::string> stored =
        co_await store_->read(storageKey(relyingPartyId, accountLabel));
    if (!stored) {
        co_return std::nullopt;
    }
    Bytes decoded = fromBase64(*stored);
    // Wipes the encoded text and then the decoded bytes once the seed holds its own copy.
    wipeSecret(*stored);
    SecretBytes seed(decoded);
    wipeSecret(decoded);
    if (seed.size() != kSeedSize) {
        // Thrown only after the temporary copies have been wiped.
        throw ScanLoginException("Invalid OS-protected sign-in credential");
    }
    co_return std::optional<SecretBytes>(std::move(seed));
}

QCoro::Task<> OsScanLoginKeyStore::writeSeed(std::int64_t relyingPartyId, std::string accountLabel,
                                             SecretBytes seed) {
    // Checked before anything is stored, so a wrong-length seed never reaches the store.
    if (seed.size() != kSeedSize) {
        throw ArgumentError("Ed25519 seed must contain 32 bytes");
    }
    std::string encoded = toBase64(seed.view());
    co_await store_->write(storageKey(relyingPartyId, accountLabel), encoded);
    wipeSecret(encoded);
}

QCoro::Task<> OsScanLoginKeyStore::importAll(std::vector<ScanLoginCredential> credentials) {
    for (ScanLoginCredential& credential : credentials) {
        // Writes happen one at a time; a failure stops the rest, and seeds already written stay
        // stored.
        co_await writeSeed(credential.relyingPartyId, credential.accountLabel,
                           std::move(credential.seed));
    }
}

QCoro::Task<std::vector<ScanLoginCredential>> exportScanLoginKeys(
    OsScanLoginKeyStore& store, std::vector<AuthAccount> accounts,
    std::vector<TrustedRelyingParty> table) {
    std::vector<ScanLoginCredential> credentials;
    for (const AuthAccount& account : accounts) {
        for (const TrustedRelyingParty& row : table) {
            // Every account is checked against every party, so an account trusted by several
            // parties can yield one credential for each.
            if (!isTrustedScanLoginAccount(row, account)) {
                continue;
            }
            std::optional<SecretBytes> seed = co_await store.readSeed(row.id, account.label);
            // A trusted pair that has no stored seed is skipped.
            if (seed) {
                credentials.push_back(ScanLoginCredential{row.id, account.label, std::move(*seed)});
            }
        }
    }
    co_return credentials;
}

}  // namespace corvane
