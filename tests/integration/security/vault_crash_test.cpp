// Crash safety of the vault file: a child process saves in a loop and is killed with SIGKILL at
// random moments; after every kill the vault must open and hold either the old or the new vault.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <random>
#include <thread>

#include "await_task.h"
#include "crash_contents.h"
#include "security/base64.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"

namespace corvane {
namespace {

using test::awaitTask;

// Starts the saver with its standard output on a pipe and returns once it says it is about to
// save, so kills are timed from the saves rather than from a start-up whose length varies with
// the machine's load.
pid_t startSaver(const std::string& vaultPath, const std::string& key) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ready[1], STDOUT_FILENO);
        ::close(ready[0]);
        ::close(ready[1]);
        ::execl(VAULT_SAVE_LOOP, VAULT_SAVE_LOOP, vaultPath.c_str(), key.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    pollfd waiting{ready[0], POLLIN, 0};
    const bool started = ::poll(&waiting, 1, 60'000) == 1;
    ::close(ready[0]);
    if (!started) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST(VaultCrashSafety, KilledSavesLeaveTheOldOrTheNewVault) {
    QTemporaryDir folder;
    const auto store = std::make_shared<InMemorySecureStore>();
    const EncryptedVault vault(EncryptedVault::locationIn(folder.path().toStdString()),
                               std::make_shared<OsVaultKeyStore>(store));
    const std::string vaultA = test::crashVault('A').toJsonText();
    const std::string vaultB = test::crashVault('B').toJsonText();
    awaitTask(vault.saveContents(test::crashVault('A')));
    const std::string key = store->entries().at(OsVaultKeyStore::kEntryKey);

    std::mt19937 random(std::random_device{}());
    // Timed from the moment the saver starts its first save: the window covers that save and
    // many after it, so kills land before, during and after completed saves.
    std::uniform_int_distribution<int> delayMicros(0, 150'000);
    int sawA = 0;
    int sawB = 0;
    int leftTemporary = 0;
    constexpr int kTrials = 300;
    for (int trial = 0; trial < kTrials; ++trial) {
        const pid_t child = startSaver(vault.file().string(), key);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself, status " << status;
        leftTemporary += std::filesystem::exists(vault.file().string() + ".tmp") ? 1 : 0;

        const std::string contents = awaitTask(vault.loadContents()).toJsonText();
        if (contents == vaultA) {
            ++sawA;
        } else if (contents == vaultB) {
            ++sawB;
        } else {
            FAIL() << "trial " << trial << ": the vault holds neither version";
        }
    }
    // The kills must have landed both before and after completed saves to mean anything.
    EXPECT_GT(sawB, 0);
    EXPECT_GT(sawA, 0);
    std::printf("%d trials: old vault %d, new vault %d, interrupted writes %d\n", kTrials, sawA,
                sawB, leftTemporary);
}

}  // namespace
}  // namespace corvane
