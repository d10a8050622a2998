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
#include "security/secret_service_prefetch.h"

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

// The early read straight from the Secret Service finds what the keychain filed (binary: any
// byte), hands each entry out once, and knows nothing of entries it was not asked for.
TEST(KeychainSecureStore, PrefetchReadsWhatTheKeychainFiledOnce) {
    KeychainSecureStore store(testService());
    const Bytes raw = {0, 1, 2, 0xFF, '=', '\n', 0x80, 0};
    awaitTask(store.writeSecret("prefetched_v1", SecretBytes(raw)));
    awaitTask(store.write("prefetched_text_v1", "1"));
    SecretServicePrefetch prefetch(testService(), {"prefetched_v1", "prefetched_text_v1"});
    EXPECT_TRUE(prefetch.reads(testService(), "prefetched_v1"));
    EXPECT_TRUE(prefetch.reads(testService(), "prefetched_text_v1"));
    EXPECT_FALSE(prefetch.reads(testService() + ".other", "prefetched_v1"));
    EXPECT_FALSE(prefetch.reads(testService(), "other_v1"));
    // Once the read has ended an entry is handed over at once, without a turn of the event loop
    // (the UI thread turns it only after building the window).
    awaitTask(prefetch.ended());
    SecretServicePrefetch::Entry entry;
    bool taken = false;
    auto taking = [](SecretServicePrefetch& from, SecretServicePrefetch::Entry& out,
                     bool& done) -> QCoro::Task<> {
        QCoro::Task<SecretServicePrefetch::Entry> take = from.take("prefetched_v1");
        out = co_await std::move(take);
        done = true;
    }(prefetch, entry, taken);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(entry.known);
    ASSERT_TRUE(entry.value.has_value());
    EXPECT_TRUE(entry.value->equals(raw));
    EXPECT_FALSE(awaitTask(prefetch.take("prefetched_v1")).known);
    const SecretServicePrefetch::Entry text = awaitTask(prefetch.take("prefetched_text_v1"));
    ASSERT_TRUE(text.known && text.value.has_value());
    EXPECT_TRUE(text.value->equals(SecretBytes::fromText("1").view()));
    EXPECT_FALSE(awaitTask(prefetch.take("other_v1")).known);
    awaitTask(store.remove("prefetched_v1"));
    awaitTask(store.remove("prefetched_text_v1"));
}

// An entry the service does not hold is known to be absent only while the service holds the
// anchor (the first entry): a keychain that files this program's entries elsewhere (KWallet)
// must still be asked. Either way the store's next read goes to the keychain.
TEST(KeychainSecureStore, PrefetchTrustsAnAbsenceOnlyWhenTheServiceHoldsTheAnchor) {
    KeychainSecureStore elsewhere(testService());
    awaitTask(elsewhere.writeSecret("anchor_v1", SecretBytes::fromText("key")));
    for (const bool anchorHeld : {true, false}) {
        SCOPED_TRACE(anchorHeld ? "anchor held" : "anchor missing");
        const std::string anchor = anchorHeld ? "anchor_v1" : "missing_anchor_v1";
        auto prefetch = std::make_shared<SecretServicePrefetch>(
            testService(), std::vector<std::string>{anchor, "setting_v1"});
        awaitTask(prefetch->ended());
        // Filed behind the prefetch's back, after its read.
        awaitTask(elsewhere.write("setting_v1", "1"));
        KeychainSecureStore store(testService(), prefetch);
        EXPECT_EQ(awaitTask(store.read("setting_v1")),
                  anchorHeld ? std::nullopt : std::optional<std::string>("1"));
        EXPECT_EQ(awaitTask(store.read("setting_v1")), "1");
        // The anchor itself is never known to be absent: the keychain is asked.
        EXPECT_EQ(awaitTask(store.readSecret(anchor)).has_value(), anchorHeld);
        awaitTask(elsewhere.remove("setting_v1"));
    }
    awaitTask(elsewhere.remove("anchor_v1"));
}

// A store's first read of a prefetched entry takes the prefetched value (here one changed
// behind its back since), its next reads go to the keychain, and its own write or removal of
// the entry drops a prefetched value, so a stale one is never handed out.
TEST(KeychainSecureStore, TakesThePrefetchedValueOnceAndDropsItOnItsOwnChanges) {
    const std::string key = "prefetched_key_v1";
    const auto text = [](const std::optional<SecretBytes>& value) {
        return value ? std::string(reinterpret_cast<const char*>(value->data()), value->size())
                     : std::string("(none)");
    };
    KeychainSecureStore elsewhere(testService());
    awaitTask(elsewhere.writeSecret(key, SecretBytes::fromText("first")));
    auto early = std::make_shared<SecretServicePrefetch>(testService(), std::vector{key});
    awaitTask(early->ended());
    awaitTask(elsewhere.writeSecret(key, SecretBytes::fromText("second")));
    KeychainSecureStore store(testService(), early);
    EXPECT_EQ(text(awaitTask(store.readSecret(key))), "first");
    EXPECT_EQ(text(awaitTask(store.readSecret(key))), "second");

    for (const bool removing : {false, true}) {
        auto prefetch = std::make_shared<SecretServicePrefetch>(testService(), std::vector{key});
        awaitTask(prefetch->ended());
        KeychainSecureStore changing(testService(), prefetch);
        if (removing) {
            awaitTask(changing.remove(key));
            EXPECT_FALSE(awaitTask(changing.readSecret(key)).has_value());
        } else {
            awaitTask(changing.writeSecret(key, SecretBytes::fromText("third")));
            EXPECT_EQ(text(awaitTask(changing.readSecret(key))), "third");
        }
    }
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
    // The early read finds nothing either, and the store then fails as it would without it.
    auto prefetch = std::make_shared<SecretServicePrefetch>(
        testService(), std::vector<std::string>{"corvane_vault_master_key_v1", "setting_v1"});
    EXPECT_FALSE(awaitTask(prefetch->take("setting_v1")).known);
    KeychainSecureStore withPrefetch(testService(), prefetch);
    expectUnavailable(withPrefetch.readSecret("corvane_vault_master_key_v1"));
}

}  // namespace
}  // namespace corvane
