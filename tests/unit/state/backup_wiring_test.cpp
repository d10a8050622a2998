/*
 * Builds a ProviderContainer from a manual clock, an in-memory secure store and HTTP clients
 * configured for a local HTTPS testbed. It then checks that the credential store and backup API
 * the container hands out use exactly those services. A fake backup service holds a copy at
 * revision 4 for the stored vault and token.
 */
#include <gtest/gtest.h>

#include <memory>

#include "await_task.h"
#include "net/fake_backup_service.h"
#include "net/https_testbed.h"
#include "security/in_memory_secure_store.h"
#include "state/manual_scheduler.h"
#include "state/provider_container.h"

namespace corvane {
namespace {

// The backup screen's pieces come from the container: the credentials on its shared store, the
// API at the default endpoint on a client from its HTTP factory.
TEST(ProviderContainerBackup, TheBackupClientUsesTheContainersStoreAndHttpClients) {
    test::HttpsTestbed bed({"corvane.norrin.example"});
    test::FakeBackupService service;
    service.serveOn(bed.server);
    test::FakeBackupService::Copy copy;
    copy.token = "token-T";
    copy.encryptedBlob = "AAEC/w==";
    copy.revision = 4;
    service.copies["vault-A"] = copy;

    // One ManualScheduler serves as both clock and scheduler, so time moves only when the test
    // advances it.
    auto time = std::make_shared<ManualScheduler>(instantFromEpochSeconds(1'700'000'000));
    auto memory = std::make_shared<InMemorySecureStore>();
    PlatformServices services;
    services.clock = time;
    services.scheduler = time;
    services.secureStore = memory;
    services.httpClients = QtHttpClient::factory(bed.clientOptions());
    ProviderContainer container(std::move(services));

    SecureBackupCredentialStore store = container.backupCredentialStore();
    test::awaitTask(store.write({"vault-A", "token-T"}));
    // The token appears in the given in-memory store under a versioned key, which shows the
    // container did not create a store of its own.
    EXPECT_EQ(memory->entries().at("corvane_backup_token_v1"), "token-T");

    const std::unique_ptr<CorvaneBackupHttpApi> api = container.backupApi();
    EXPECT_EQ(api->endpoint(), "https://corvane.norrin.example/api/corvane/backups");
    const CloudBackupState state = test::awaitTask(loadCloudBackup(*api, store));
    ASSERT_TRUE(state.backup.has_value());
    EXPECT_EQ(state.backup->revision, 4);
    // Loading the backup made exactly one HTTP request to the testbed.
    EXPECT_EQ(bed.server.requests().size(), 1u);
}

}  // namespace
}  // namespace corvane
