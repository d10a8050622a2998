#include <gtest/gtest.h>

#include "await_task.h"
#include "device_link/device_link_capture.h"
#include "security/in_memory_secure_store.h"

namespace corvane {
namespace {

using test::awaitTask;

AuthAccount account(std::string id, std::string issuer, std::string label) {
    AuthAccount a;
    a.id = std::move(id);
    a.issuer = std::move(issuer);
    a.label = std::move(label);
    a.secret = "JBSWY3DPEHPK3PXP";
    return a;
}

TrustedRelyingParty party(int id, const char* origin, const char* issuer) {
    return TrustedRelyingParty{id, issuer, DeepLinkUri::parse(origin), issuer};
}

TEST(DeviceLinkCapture, RoundTripsAccountsLoginsKeysAndBackup) {
    auto secureStore = std::make_shared<InMemorySecureStore>();
    OsScanLoginKeyStore keys(secureStore);
    const std::vector<TrustedRelyingParty> table = {
        party(2, "https://mail.norrin.example", "Postwick"),
        party(7, "https://forms.apps.norrin.example", "Form Smith"),
    };
    awaitTask(keys.writeSeed(2, "ann", SecretBytes(Bytes(32, 0x21))));
    awaitTask(keys.writeSeed(7, "bo", SecretBytes(Bytes(32, 0x37))));
    awaitTask(keys.writeSeed(2, "never-enrolled", SecretBytes(Bytes(32, 0x99))));
    const VaultContents vault{
        {account("a1", "Postwick", "ann"), account("a2", "Formsmith", "bo"),
         account("a3", "Trackforge", "cy")},
        {LoginItem{"l1", "Mail", "ann@norrin.example", "pw", "https://mail.norrin.example", "n"}},
    };
    const BackupCredentials backup{"vault-id", "bearer-token"};

    const DeviceLinkSnapshot captured =
        awaitTask(captureDeviceLinkSnapshot(vault.accounts, backup, keys, vault.logins, table));
    const DeviceLinkSnapshot received = DeviceLinkSnapshot::decode(captured.encode());

    const VaultContents merged = received.mergedVault(VaultContents{});
    EXPECT_EQ(merged.accounts, vault.accounts);
    EXPECT_EQ(merged.logins, vault.logins);
    ASSERT_EQ(received.scanLoginKeys.size(), 2u);
    EXPECT_EQ(received.scanLoginKeys[0],
              (ScanLoginCredential{2, "ann", SecretBytes(Bytes(32, 0x21))}));
    EXPECT_EQ(received.scanLoginKeys[1],
              (ScanLoginCredential{7, "bo", SecretBytes(Bytes(32, 0x37))}));
    ASSERT_TRUE(received.backup.has_value());
    EXPECT_EQ(received.backup->vaultId, "vault-id");
    EXPECT_EQ(received.backup->token, "bearer-token");

    auto otherStore = std::make_shared<InMemorySecureStore>();
    OsScanLoginKeyStore otherKeys(otherStore);
    awaitTask(otherKeys.importAll(received.scanLoginKeys));
    EXPECT_TRUE(awaitTask(otherKeys.readSeed(7, "bo"))->equals(Bytes(32, 0x37)));
    EXPECT_EQ(otherStore->entries().size(), 2u);
}

TEST(DeviceLinkCapture, NoBackupAndNoKeysStayAbsent) {
    auto secureStore = std::make_shared<InMemorySecureStore>();
    OsScanLoginKeyStore keys(secureStore);
    const DeviceLinkSnapshot captured = awaitTask(
        captureDeviceLinkSnapshot({account("a1", "Postwick", "ann")}, std::nullopt, keys, {},
                                  {party(2, "https://mail.norrin.example", "Postwick")}));
    const DeviceLinkSnapshot received = DeviceLinkSnapshot::decode(captured.encode());
    EXPECT_FALSE(received.backup.has_value());
    EXPECT_TRUE(received.scanLoginKeys.empty());
    EXPECT_EQ(received.accounts.size(), 1u);
}

}  // namespace
}  // namespace corvane
