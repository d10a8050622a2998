// The keychain secure store against a real Secret Service (gnome-keyring in a private session bus
// started by the test's command line), and without any Secret Service at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "await_task.h"
#include "core/error.h"
#include "security/base64.h"
#include "security/keychain_secure_store.h"
#include "security/os_vault_key_store.h"

namespace corvane {
namespace {

using test::awaitTask;

QString testService() {
    return QStringLiteral("norrin.corvane.test-%1").arg(::getpid());
}

TEST(KeychainSecureStore, WritesReadsDeletesAndSurvivesANewInstance) {
    const std::string key = "corvane_backup_token_v1";
    {
        KeychainSecureStore store(testService());
        EXPECT_EQ(awaitTask(store.read(key)), std::nullopt);
        awaitTask(store.write(key, "first value"));
        awaitTask(store.write(key, "second välue with = and newline\n"));
        EXPECT_EQ(awaitTask(store.read(key)), "second välue with = and newline\n");
        awaitTask(store.write("corvane_backup_vault_id_v1", "vault-id"));
    }
    {
        KeychainSecureStore store(testService());
        EXPECT_EQ(awaitTask(store.read(key)), "second välue with = and newline\n");
        const auto entries = awaitTask(store.readEntries(
            {"corvane_backup_vault_id_v1", key, "corvane_backup_pending_token_v1"}));
        EXPECT_EQ(entries,
                  (std::map<std::string, std::string>{{key, "second välue with = and newline\n"},
                                                      {"corvane_backup_vault_id_v1", "vault-id"}}));
        awaitTask(store.remove(key));
        awaitTask(store.remove(key));  // absent: still succeeds
        EXPECT_EQ(awaitTask(store.read(key)), std::nullopt);
        awaitTask(store.remove("corvane_backup_vault_id_v1"));
    }
    // Another service name is another set of entries.
    KeychainSecureStore mine(testService());
    KeychainSecureStore other(testService() + ".other");
    awaitTask(mine.write("shared_key_v1", "mine"));
    EXPECT_EQ(awaitTask(other.read("shared_key_v1")), std::nullopt);
    awaitTask(mine.remove("shared_key_v1"));
}

TEST(KeychainSecureStore, HoldsTheVaultKey) {
    const auto store = std::make_shared<KeychainSecureStore>(testService());
    OsVaultKeyStore keys(store);
    EXPECT_EQ(awaitTask(keys.readKey()), std::nullopt);
    const SecretBytes key = SecretBytes::random(32);
    awaitTask(keys.writeKey(key));
    const std::optional<SecretBytes> back = awaitTask(OsVaultKeyStore(store).readKey());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(key.view()));
    // Stored the way every other entry is: its text reads back as the key's Base64.
    EXPECT_EQ(awaitTask(store->read(OsVaultKeyStore::kEntryKey)), toBase64(key.view()));
    awaitTask(store->remove(OsVaultKeyStore::kEntryKey));
}

// The store's round trips to the service run on a thread of their own: a read started while the
// calling thread does nothing but take its posted events (as the UI thread does while it builds
// and paints the first window) still finishes. Its own event loop never turns here.
TEST(KeychainSecureStore, ReadsWhileTheCallingThreadOnlyTakesPostedEvents) {
    KeychainSecureStore store(testService());
    awaitTask(store.write("busy_caller_v1", "value"));
    std::optional<std::string> value;
    bool done = false;
    auto reading = [](KeychainSecureStore& s, std::optional<std::string>& out,
                      bool& finished) -> QCoro::Task<> {
        QCoro::Task<std::optional<std::string>> read = s.read("busy_caller_v1");
        out = co_await std::move(read);
        finished = true;
    }(store, value, done);
    const QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        QThread::msleep(2);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(value, "value");
    awaitTask(store.remove("busy_caller_v1"));
}

// Run with a session bus address that leads nowhere: every operation must fail clearly.
TEST(NoSecretService, EveryOperationFailsWithAStateError) {
    KeychainSecureStore store(testService());
    const auto expectUnavailable = [](auto task) {
        try {
            awaitTask(std::move(task));
            ADD_FAILURE() << "the operation succeeded without a Secret Service";
        } catch (const StateError& error) {
            EXPECT_TRUE(error.message().starts_with("The OS secure store is unavailable"))
                << error.message();
        }
    };
    expectUnavailable(store.read("corvane_vault_master_key_v1"));
    expectUnavailable(store.write("corvane_vault_master_key_v1", "value"));
    expectUnavailable(store.remove("corvane_vault_master_key_v1"));
}

}  // namespace
}  // namespace corvane
