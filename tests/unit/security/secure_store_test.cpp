/*
 * Checks InMemorySecureStore, the in-memory store the other security tests build on. Values read
 * back exactly, including embedded NUL bytes, and absent keys read as nullopt. readEntries returns
 * only the keys present, and removing an absent key succeeds. setFailing(true) makes every
 * operation throw StateError until cleared, without losing the stored data.
 */
#include <gtest/gtest.h>

#include "await_task.h"
#include "core/error.h"
#include "security/in_memory_secure_store.h"

namespace corvane {
namespace {

using test::awaitTask;

TEST(InMemorySecureStore, ReadsBackWritesAndTreatsAbsenceAsNone) {
    InMemorySecureStore store;
    EXPECT_EQ(awaitTask(store.read("missing")), std::nullopt);
    awaitTask(store.write("corvane_backup_token_v1", "first"));
    // The explicit length 7 keeps the NUL at index 2, which a plain literal would cut off, so the
    // store must keep values at their full length. This write also overwrites "first".
    awaitTask(store.write("corvane_backup_token_v1", std::string("se\0cond", 7)));
    awaitTask(store.write("corvane_backup_vault_id_v1", "vault"));
    EXPECT_EQ(awaitTask(store.read("corvane_backup_token_v1")), std::string("se\0cond", 7));
    const auto entries =
        awaitTask(store.readEntries({"corvane_backup_vault_id_v1", "corvane_backup_token_v1",
                                     "corvane_backup_pending_token_v1"}));
    // The pending-token key was never written, so it is left out of the map rather than mapped to
    // an empty string.
    EXPECT_EQ(entries, (std::map<std::string, std::string>{
                           {"corvane_backup_token_v1", std::string("se\0cond", 7)},
                           {"corvane_backup_vault_id_v1", "vault"}}));
    awaitTask(store.remove("corvane_backup_token_v1"));
    awaitTask(store.remove("corvane_backup_token_v1"));  // absent: still fine
    EXPECT_EQ(awaitTask(store.read("corvane_backup_token_v1")), std::nullopt);
}

TEST(InMemorySecureStore, FailingStoreFailsEveryOperationWithAStateError) {
    InMemorySecureStore store;
    awaitTask(store.write("k", "v"));
    store.setFailing(true);
    EXPECT_THROW(awaitTask(store.read("k")), StateError);
    EXPECT_THROW(awaitTask(store.write("k", "w")), StateError);
    EXPECT_THROW(awaitTask(store.remove("k")), StateError);
    EXPECT_THROW(awaitTask(store.readEntries({"k"})), StateError);
    store.setFailing(false);
    // The value written before failing was turned on is still there afterwards.
    EXPECT_EQ(awaitTask(store.read("k")), "v");
}

}  // namespace
}  // namespace corvane
