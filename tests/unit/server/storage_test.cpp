/*
 * Runs one storage contract against the sqlite and postgresql backends and skips any backend the
 * environment cannot provide. Each test gets a fresh temporary folder and a Storage opened on that
 * backend's database string. Backups change only with the matching token hash and the current
 * revision, and transfers are held by one token until they expire. Request counters are kept per
 * key and window, and writers on separate connections race for a single revision.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/running_server.h"
#include "server/storage_backends.h"
#include "storage.h"

namespace corvane::server {
namespace {

// Two distinct 32-byte token hashes; the tests rely only on their being different.
const Bytes kHashA(32, 0xaa);
const Bytes kHashB(32, 0xbb);

class StorageTest : public ::testing::TestWithParam<std::string> {
  protected:
    // An empty database string means the backend is unavailable. GTEST_SKIP then returns before
    // openStorage, and the test body does not run.
    void SetUp() override {
        database = test::StorageBackends::instance().database(GetParam(), folder.path());
        if (database.empty()) {
            GTEST_SKIP() << GetParam() << " is not available here";
        }
        storage = openStorage(database);
    }

    test::TempFolder folder;
    std::string database;
    std::unique_ptr<Storage> storage;
};

// Creating an id that already exists fails. An update needs an existing id, the current token hash
// and the current revision; it raises the revision by one and keeps createdAt. Rotation also needs
// the current revision: it moves the revision from 2 to 3 and keeps the blob. Delete then needs
// the new hash and revision 3, and afterwards the id can be created again, even with an empty
// blob.
TEST_P(StorageTest, BackupChangesOnlyFromTheRevisionAndTokenTheyRead) {
    ASSERT_TRUE(storage->createBackup("v", {kHashA, {1, 2}, 1, 100, 100}));
    EXPECT_FALSE(storage->createBackup("v", {kHashB, {9}, 1, 101, 101}));
    EXPECT_FALSE(storage->updateBackup("v", kHashA, 2, {3}, 102));
    EXPECT_FALSE(storage->updateBackup("v", kHashB, 1, {3}, 102));
    EXPECT_FALSE(storage->updateBackup("w", kHashA, 1, {3}, 102));
    ASSERT_TRUE(storage->updateBackup("v", kHashA, 1, {3}, 102));
    auto record = storage->findBackup("v");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->blob, Bytes{3});
    EXPECT_EQ(record->revision, 2);
    EXPECT_EQ(record->createdAt, 100);
    EXPECT_EQ(record->updatedAt, 102);
    EXPECT_EQ(record->tokenHash, kHashA);

    EXPECT_FALSE(storage->rotateBackupToken("v", kHashA, 1, kHashB, 103));
    ASSERT_TRUE(storage->rotateBackupToken("v", kHashA, 2, kHashB, 103));
    record = storage->findBackup("v");
    EXPECT_EQ(record->revision, 3);
    EXPECT_EQ(record->tokenHash, kHashB);
    EXPECT_EQ(record->blob, Bytes{3});

    EXPECT_FALSE(storage->deleteBackup("v", kHashA, 3));
    EXPECT_FALSE(storage->deleteBackup("v", kHashB, 2));
    ASSERT_TRUE(storage->deleteBackup("v", kHashB, 3));
    EXPECT_EQ(storage->findBackup("v"), std::nullopt);
    EXPECT_TRUE(storage->createBackup("v", {kHashB, {}, 1, 104, 104}));
    EXPECT_EQ(storage->findBackup("v")->blob, Bytes{});
}

// Over an unexpired transfer, a put succeeds only with the same token hash. At time 210 the
// transfer that expires at 210 counts as expired, so a different token may replace it. A delete
// needs the matching hash and fails once the transfer is gone. purge(200, 0) removes the transfer
// that expires at 150 and keeps the one that expires at 250.
TEST_P(StorageTest, TransfersAreHeldByTheirTokenUntilTheyExpire) {
    ASSERT_TRUE(storage->putTransfer("t", {kHashA, {1}, 200}, 100));
    EXPECT_TRUE(storage->putTransfer("t", {kHashA, {2}, 210}, 101));  // the sender again
    EXPECT_FALSE(storage->putTransfer("t", {kHashB, {3}, 210}, 102));
    EXPECT_EQ(storage->findTransfer("t")->blob, Bytes{2});
    EXPECT_TRUE(storage->putTransfer("t", {kHashB, {4}, 300}, 210));  // the old one expired
    EXPECT_EQ(storage->findTransfer("t")->tokenHash, kHashB);

    EXPECT_FALSE(storage->deleteTransfer("t", kHashA));
    EXPECT_TRUE(storage->deleteTransfer("t", kHashB));
    EXPECT_FALSE(storage->deleteTransfer("t", kHashB));

    ASSERT_TRUE(storage->putTransfer("old", {kHashA, {1}, 150}, 100));
    ASSERT_TRUE(storage->putTransfer("new", {kHashA, {1}, 250}, 100));
    storage->purge(200, 0);
    EXPECT_EQ(storage->findTransfer("old"), std::nullopt);
    EXPECT_NE(storage->findTransfer("new"), std::nullopt);
}

// countRequest returns the running count for a key and window, starting at 1. purge(0, 120) drops
// window 60 but keeps window 120, so the count for window 60 starts over and window 120 reaches 2.
TEST_P(StorageTest, RequestCountsArePerKeyAndWindow) {
    EXPECT_EQ(storage->countRequest("a", 60), 1);
    EXPECT_EQ(storage->countRequest("a", 60), 2);
    EXPECT_EQ(storage->countRequest("b", 60), 1);
    EXPECT_EQ(storage->countRequest("a", 120), 1);
    storage->purge(0, 120);
    EXPECT_EQ(storage->countRequest("a", 60), 1);
    EXPECT_EQ(storage->countRequest("a", 120), 2);
}

// In each round all six connections try to update from the same revision, and exactly one may
// succeed. The backup starts at revision 1 and each win adds one, so round r always updates from
// revision r. The final check ties the number of wins to the stored revision.
TEST_P(StorageTest, ConcurrentChangesOfOneRevisionLetExactlyOneThrough) {
    ASSERT_TRUE(storage->createBackup("v", {kHashA, {0}, 1, 1, 1}));
    constexpr int kWriters = 6;
    constexpr int kRounds = 15;
    std::vector<std::unique_ptr<Storage>> connections;
    for (int i = 0; i < kWriters; ++i) {
        connections.push_back(openStorage(database));
    }
    std::atomic<int> wins{0};
    for (int round = 1; round <= kRounds; ++round) {
        std::vector<std::thread> writers;
        std::atomic<int> roundWins{0};
        for (int i = 0; i < kWriters; ++i) {
            // Captures by reference are sound here because every thread is joined before round and
            // roundWins go out of scope; i is copied so each thread uses its own connection.
            writers.emplace_back([&, i] {
                if (connections[i]->updateBackup("v", kHashA, round, {static_cast<std::uint8_t>(i)},
                                                 round)) {
                    ++roundWins;
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
        EXPECT_EQ(roundWins.load(), 1) << "round " << round;
        wins += roundWins.load();
    }
    EXPECT_EQ(storage->findBackup("v")->revision, 1 + wins.load());
}

// The name generator uses the backend string itself, so each instance is named after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvane::server
