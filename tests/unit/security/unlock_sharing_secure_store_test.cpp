/*
 * Checks UnlockSharingSecureStore over test keyrings. Operations started while a prompt is pending
 * all share its outcome. A dismissed prompt then answers later operations of every kind with the
 * same SecureStoreDeniedError until userActed() allows asking again. Failures of other kinds from
 * the inner store pass through and are not remembered. Operations reach the inner store in the
 * order they were started, even when that store answers later.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "await_task.h"
#include "core/error.h"
#include "deferring_secure_store.h"
#include "locked_keyring.h"
#include "security/in_memory_secure_store.h"
#include "security/unlock_sharing_secure_store.h"

namespace corvane {
namespace {

using test::awaitTask;
using test::LockedKeyring;

// The keyring is held by shared pointer alongside the store, so tests can read its counters and
// change userAccepts or its entries after construction.
struct Fixture {
    std::shared_ptr<LockedKeyring> keyring = std::make_shared<LockedKeyring>();
    UnlockSharingSecureStore store{keyring};
};

// The error message of a finished operation, or "ok".
template <typename T>
std::string outcome(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
        return "ok";
    } catch (const SecureStoreDeniedError& denied) {
        return denied.message();
    }
}

TEST(UnlockSharingSecureStore, OverlappingOperationsShareOneDismissedPrompt) {
    Fixture f;
    // Start-up: the settings and the vault key are read at the same time.
    QCoro::Task<std::optional<std::string>> hideCodes = f.store.read("hide_codes");
    QCoro::Task<std::optional<SecretBytes>> vaultKey = f.store.readSecret("vault_key");
    QCoro::Task<std::optional<std::string>> seconds = f.store.read("seconds");
    QCoro::Task<> saving = f.store.write("lock", "1");
    // Awaiting the first task drives the one prompt. The other three were started before it
    // finished, so they must carry the identical message, still counting one dismissal.
    const std::string first = outcome(std::move(hideCodes));
    EXPECT_EQ(first, "The OS secure store is unavailable: prompt dismissed 1");
    EXPECT_EQ(outcome(std::move(vaultKey)), first);
    EXPECT_EQ(outcome(std::move(seconds)), first);
    EXPECT_EQ(outcome(std::move(saving)), first);
    EXPECT_EQ(f.keyring->prompts, 1);
    EXPECT_EQ(f.keyring->reached, 1);
}

TEST(UnlockSharingSecureStore, DismissalAnswersLaterOperationsUntilTheUserActsAgain) {
    Fixture f;
    // This first read is dismissed and sets up the remembered outcome for the loop below.
    EXPECT_NE(outcome(f.store.read("accounts_key")), "ok");
    // Reads that follow one another, as the accounts and then the logins are read.
    using Operation = std::function<std::string(UnlockSharingSecureStore&)>;
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"read", [](auto& s) { return outcome(s.read("k")); }},
        {"readSecret", [](auto& s) { return outcome(s.readSecret("k")); }},
        {"write", [](auto& s) { return outcome(s.write("k", "v")); }},
        {"writeSecret",
         [](auto& s) { return outcome(s.writeSecret("k", SecretBytes::fromText("v"))); }},
        {"remove", [](auto& s) { return outcome(s.remove("k")); }},
        {"readEntries",
         [](auto& s) {
             return outcome(s.readEntries({"a", "b"}));
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // Every kind of operation gets the earlier dismissal's message, and none raises a new
        // prompt.
        EXPECT_EQ(operation(f.store), "The OS secure store is unavailable: prompt dismissed 1");
    }
    EXPECT_EQ(f.keyring->prompts, 1);
    EXPECT_EQ(f.keyring->reached, 1);

    // A new user action may ask again; this time the user unlocks, and nothing asks after.
    f.store.userActed();
    f.keyring->userAccepts = true;
    // Written straight into the keyring's entries, bypassing the store under test.
    awaitTask(f.keyring->entries.write("k", "stored"));
    EXPECT_EQ(awaitTask(f.store.read("k")), "stored");
    EXPECT_EQ(awaitTask(f.store.read("missing")), std::nullopt);
    // Only the read after userActed prompted; the read of the missing key, made once unlocked, did
    // not.
    EXPECT_EQ(f.keyring->prompts, 2);
}

TEST(UnlockSharingSecureStore, OtherFailuresAreNotHandedOn) {
    auto inner = std::make_shared<InMemorySecureStore>();
    UnlockSharingSecureStore store(inner);
    awaitTask(inner->write("k", "v"));
    // A StateError from the inner store passes through unchanged, unlike a dismissal.
    inner->setFailing(true);
    EXPECT_THROW(awaitTask(store.read("k")), StateError);
    inner->setFailing(false);
    // Once the inner store stops failing, the next read succeeds, so that failure was not
    // remembered.
    EXPECT_EQ(awaitTask(store.read("k")), "v");
}

TEST(UnlockSharingSecureStore, OperationsReachTheInnerStoreInTheOrderStarted) {
    auto memory = std::make_shared<InMemorySecureStore>();
    auto underWay = std::make_shared<int>(0);
    // DeferringSecureStore answers later instead of at once, so the four operations below are all
    // under way together.
    UnlockSharingSecureStore store(std::make_shared<test::DeferringSecureStore>(memory, underWay));
    QCoro::Task<> first = store.write("k", "1");
    QCoro::Task<std::optional<std::string>> between = store.read("k");
    QCoro::Task<> second = store.write("k", "2");
    QCoro::Task<> gone = store.remove("other");
    // The tasks are awaited out of order, with the last-started first, so any ordering seen must
    // come from the store rather than from the awaits.
    awaitTask(std::move(gone));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    // The read started between the two writes sees "1" even though it is awaited after the second
    // write finished.
    EXPECT_EQ(awaitTask(std::move(between)), "1");
    EXPECT_EQ(awaitTask(store.read("k")), "2");
    // The shared counter is back at zero once every task has finished.
    EXPECT_EQ(*underWay, 0);
}

}  // namespace
}  // namespace corvane
