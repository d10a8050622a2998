/*
 * Exercises OsScanLoginKeyStore on top of an InMemorySecureStore, whose entries() and writeCount()
 * expose exactly what the key store wrote. Seeds go in as 32 raw bytes and are kept as standard
 * base64 under a key built from the party id and a hash of the label. Wrong sizes are refused both
 * on write and on read-back. importAll writes credentials one at a time and stops at the first bad
 * one, and exportScanLoginKeys pairs accounts with table rows to collect stored seeds.
 */
#include <gtest/gtest.h>

#include "await_task.h"
#include "core/crypto_basics.h"
#include "core/error.h"
#include "scan_login/os_scan_login_key_store.h"
#include "scan_login/scan_login_exception.h"
#include "security/in_memory_secure_store.h"
#include "sign_in_fixtures.h"

namespace corvane {
namespace {

using namespace testing;
using test::awaitTask;

// Filling all 32 bytes with one value lets a test tell seeds apart by their first byte alone.
SecretBytes seedOf(std::uint8_t fill) {
    return SecretBytes(Bytes(32, fill));
}

TEST(OsScanLoginKeyStore, StorageKeyUsesTheLabelAsStored) {
    // The label is hashed exactly as given, with no trimming, so " ann" and "ann" name different
    // entries.
    EXPECT_EQ(OsScanLoginKeyStore::storageKey(2, "ann"),
              "corvane_scan_login_ed25519_v2_2_" + toHex(sha256(bytesOf("ann"))));
    EXPECT_NE(OsScanLoginKeyStore::storageKey(2, " ann"),
              OsScanLoginKeyStore::storageKey(2, "ann"));
    // Pins sha256 and toHex to a fixed digest, so the key expectation above cannot pass with a
    // broken hash.
    EXPECT_EQ(toHex(sha256(bytesOf("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(OsScanLoginKeyStore, WritesReadsAndRefusesBadSeeds) {
    auto store = std::make_shared<InMemorySecureStore>();
    OsScanLoginKeyStore keys(store);
    EXPECT_FALSE(awaitTask(keys.readSeed(2, "ann")).has_value());
    awaitTask(keys.writeSeed(2, "ann", seedOf(7)));
    // The stored value is standard base64 of the raw seed, not base64url.
    EXPECT_EQ(store->entries().at(OsScanLoginKeyStore::storageKey(2, "ann")),
              toBase64(Bytes(32, 7)));
    EXPECT_TRUE(awaitTask(keys.readSeed(2, "ann"))->equals(Bytes(32, 7)));

    // Each wrong size must throw ArgumentError from writeSeed, and ADD_FAILURE names any size that
    // slipped through.
    for (const std::size_t size : {0u, 31u, 33u}) {
        try {
            awaitTask(keys.writeSeed(2, "bob", SecretBytes(Bytes(size, 1))));
            ADD_FAILURE() << size;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), "Ed25519 seed must contain 32 bytes");
        }
    }
    for (const std::size_t size : {31u, 33u}) {
        // Writes straight into the store to plant a wrong-sized seed, so readSeed's own length
        // check is what raises the ScanLoginException.
        awaitTask(store->write(OsScanLoginKeyStore::storageKey(5, "cy"), toBase64(Bytes(size, 3))));
        try {
            awaitTask(keys.readSeed(5, "cy"));
            ADD_FAILURE() << size;
        } catch (const ScanLoginException& error) {
            EXPECT_EQ(error.textForm(), "Invalid OS-protected sign-in credential");
        }
    }
}

TEST(OsScanLoginKeyStore, ImportWritesInOrderAndStopsAtTheFirstFailure) {
    auto store = std::make_shared<InMemorySecureStore>();
    OsScanLoginKeyStore keys(store);
    std::vector<ScanLoginCredential> credentials;
    credentials.push_back({2, "ann", seedOf(1)});
    credentials.push_back({2, "ann", seedOf(2)});
    credentials.push_back({7, "bob", SecretBytes(Bytes(31, 3))});
    credentials.push_back({9, "cy", seedOf(4)});
    // Both seeds for (2, ann) are written, and the second replaces the first. The 31-byte seed
    // then throws, so writeCount is 2 and the seed for (9, cy) after it is never written.
    EXPECT_THROW(awaitTask(keys.importAll(std::move(credentials))), ArgumentError);
    EXPECT_EQ(store->writeCount(), 2);
    EXPECT_TRUE(awaitTask(keys.readSeed(2, "ann"))->equals(Bytes(32, 2)));
    EXPECT_FALSE(awaitTask(keys.readSeed(9, "cy")).has_value());
}

TEST(OsScanLoginKeyStore, ExportWalksAccountsThenTableRows) {
    auto store = std::make_shared<InMemorySecureStore>();
    OsScanLoginKeyStore keys(store);
    const std::vector<TrustedRelyingParty> table = {
        partyAt(2, "https://mail.norrin.example", "Postwick"),
        partyAt(7, "https://forms.apps.norrin.example", "Form Smith"),
        partyAt(12, "https://other.norrin.example", "Postwick"),
    };
    awaitTask(keys.writeSeed(2, "ann", seedOf(1)));
    awaitTask(keys.writeSeed(12, "ann", seedOf(2)));
    awaitTask(keys.writeSeed(7, "bo", seedOf(3)));
    // This (7, ann) seed is absent from the expected export, which pairs ann only with rows 2 and
    // 12.
    awaitTask(keys.writeSeed(7, "ann", seedOf(4)));
    const std::vector<AuthAccount> accounts = {
        account("Formsmith", "bo"),
        account("Postwick", "ann"),
        account("Trackforge", "ann"),
        account(" Postwick ", "ann"),
    };
    // Per the expected list, accounts are taken in order and each yields its stored rows in table
    // order. Formsmith gives row 7, Postwick gives rows 2 and 12, Trackforge gives nothing, and "
    // Postwick " repeats rows 2 and 12 without deduplication.
    const auto exported = awaitTask(exportScanLoginKeys(keys, accounts, table));
    std::vector<std::tuple<std::int64_t, std::string, int>> seen;
    for (const auto& credential : exported) {
        seen.emplace_back(credential.relyingPartyId, credential.accountLabel,
                          credential.seed.data()[0]);
    }
    const std::vector<std::tuple<std::int64_t, std::string, int>> expected = {
        {7, "bo", 3}, {2, "ann", 1}, {12, "ann", 2}, {2, "ann", 1}, {12, "ann", 2}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace corvane
