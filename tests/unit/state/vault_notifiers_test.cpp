/*
 * Tests the accounts and logins notifiers, which read and write one shared encrypted vault file
 * through the container of VaultFixture. The helpers accounts() and logins() wait until a list has
 * left its loading state, and awaitAll drives a batch of already started tasks to completion. The
 * tests cover loading, a first read that publishes both lists, upsert and delete rules, and
 * replacing the vault, including keeping an unreadable file under a dated name. They also cover
 * failure when the vault key is missing or the write path is blocked, and overlapping changes that
 * must all reach the file in the order they started.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/error.h"
#include "state/accounts_notifier.h"
#include "state/logins_notifier.h"
#include "vault_fixture.h"

namespace corvane {
namespace {

using test::account;
using test::awaitTask;
using test::ids;
using test::login;
using Ids = std::vector<std::string>;

// Inherits the fixture, so container(), seed(), stored() and fileBytes() are used directly, and
// the fixture's destructor settles deferred store calls after each test.
class VaultNotifiersTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    // The account list once it is no longer loading.
    AccountsNotifier& accounts() {
        AccountsNotifier& notifier = container().accountsProvider();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notifier.value().isLoading(); }));
        return notifier;
    }
    // The login list once it is no longer loading.
    LoginsNotifier& logins() {
        LoginsNotifier& notifier = container().loginsProvider();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notifier.value().isLoading(); }));
        return notifier;
    }
    // Waits for every task, failing the test if one fails.
    void awaitAll(std::vector<QCoro::Task<>>& tasks) {
        for (QCoro::Task<>& task : tasks) {
            // Every task has already started, so this only waits for each to complete;
            // EXPECT_NO_THROW reports a failure per task without stopping the rest.
            EXPECT_NO_THROW(awaitTask(std::move(task)));
        }
    }
};

TEST_F(VaultNotifiersTest, ListsLoadFromTheVaultFile) {
    seed({{account("a", "Alpha"), account("b", "Beta")}, {login("l1", "Mail")}});
    // The container is created here and the list is still loading, because the vault reads its key
    // through the deferring store, which answers on a later turn of the event loop.
    EXPECT_TRUE(container().accountsProvider().value().isLoading());
    EXPECT_EQ(ids(accounts().value().value()), (Ids{"a", "b"}));
    EXPECT_EQ(ids(logins().value().value()), (Ids{"l1"}));
}

TEST_F(VaultNotifiersTest, TheFirstReadOfEitherListPublishesTheOtherWithoutReadingAgain) {
    seed({{account("a", "Alpha")}, {login("l1", "Mail")}});
    EXPECT_EQ(ids(accounts().value().value()), (Ids{"a"}));
    // No turn of the event loop: a read of its own would still be loading here.
    const LoginsNotifier::Value& loginsAfterAccounts = container().loginsProvider().value();
    ASSERT_TRUE(loginsAfterAccounts.hasData());
    EXPECT_EQ(ids(loginsAfterAccounts.value()), (Ids{"l1"}));
}

TEST_F(VaultNotifiersTest, TheLoginsReadFirstPublishTheAccountsToo) {
    seed({{account("a", "Alpha")}, {login("l1", "Mail")}});
    EXPECT_EQ(ids(logins().value().value()), (Ids{"l1"}));
    const AccountsNotifier::Value& accountsAfterLogins = container().accountsProvider().value();
    ASSERT_TRUE(accountsAfterLogins.hasData());
    EXPECT_EQ(ids(accountsAfterLogins.value()), (Ids{"a"}));
}

TEST_F(VaultNotifiersTest, NoVaultFileGivesEmptyListsAndTheFirstChangeCreatesIt) {
    // With no file, both lists load empty and reading creates nothing on disk.
    EXPECT_TRUE(accounts().value().value().empty());
    EXPECT_TRUE(logins().value().value().empty());
    EXPECT_FALSE(std::filesystem::exists(vaultFile));
    // The upsert writes the file for the first time; stored() reads it back through the fixture's
    // own vault object.
    awaitTask(accounts().upsert(account("a", "Alpha")));
    EXPECT_EQ(ids(stored().accounts), (Ids{"a"}));
}

TEST_F(VaultNotifiersTest, UpsertKeepsThePositionOfAnExistingIdAndAppendsANewOne) {
    seed({{account("a", "Alpha"), account("b", "Beta"), account("c", "Gamma")}, {login("l", "L")}});
    // b keeps second place; d is added at the end.
    awaitTask(accounts().upsert(account("b", "Beta renamed")));
    awaitTask(accounts().upsert(account("d", "Delta")));

    const std::vector<AuthAccount> expected = {account("a", "Alpha"), account("b", "Beta renamed"),
                                               account("c", "Gamma"), account("d", "Delta")};
    EXPECT_TRUE(accounts().value().hasData());
    EXPECT_EQ(accounts().value().value(), expected);
    const VaultContents file = stored();
    EXPECT_EQ(file.accounts, expected);
    EXPECT_EQ(ids(file.logins), (Ids{"l"}));  // the logins are kept

    // Login changes are written over the accounts saved above, which stay as they were.
    awaitTask(logins().upsert(login("l", "Renamed")));
    awaitTask(logins().upsert(login("m", "New")));
    EXPECT_EQ(stored().logins, (std::vector<LoginItem>{login("l", "Renamed"), login("m", "New")}));
    EXPECT_EQ(stored().accounts, expected);
}

TEST_F(VaultNotifiersTest, DeleteRemovesEveryEntryWithTheIdAndAnAbsentIdRewritesTheSameContents) {
    // Two accounts share the id a.
    seed({{account("a", "Alpha"), account("b", "Beta"), account("a", "Alpha twin")},
          {login("l", "L"), login("m", "M")}});
    // Raw bytes are compared, because the contents alone cannot show that the file was rewritten.
    const std::string before = fileBytes();
    awaitTask(accounts().remove("absent"));
    EXPECT_NE(fileBytes(), before);  // rewritten (fresh nonce) ...
    EXPECT_EQ(stored().accounts,
              (std::vector<AuthAccount>{account("a", "Alpha"), account("b", "Beta"),
                                        account("a", "Alpha twin")}));
    EXPECT_EQ(ids(stored().logins), (Ids{"l", "m"}));  // ... with the same contents

    // Both entries with id a go, leaving b.
    awaitTask(accounts().remove("a"));
    EXPECT_EQ(ids(accounts().value().value()), (Ids{"b"}));
    EXPECT_EQ(ids(stored().accounts), (Ids{"b"}));

    // A login delete leaves the accounts written before it in place.
    awaitTask(logins().remove("l"));
    EXPECT_EQ(ids(logins().value().value()), (Ids{"m"}));
    EXPECT_EQ(ids(stored().logins), (Ids{"m"}));
    EXPECT_EQ(ids(stored().accounts), (Ids{"b"}));
}

TEST_F(VaultNotifiersTest, ReplaceVaultThenTheLoginsShowTheReplacedVaultsLogins) {
    seed({{account("a", "Alpha")}, {login("old", "Old")}});
    EXPECT_EQ(ids(logins().value().value()), (Ids{"old"}));

    // replaceVault on the accounts notifier swaps both lists, and the logins notifier then shows
    // the new logins.
    awaitTask(
        accounts().replaceVault({{account("x", "X")}, {login("n1", "N1"), login("n2", "N2")}}));
    EXPECT_EQ(ids(accounts().value().value()), (Ids{"x"}));
    EXPECT_EQ(ids(logins().value().value()), (Ids{"n1", "n2"}));
    EXPECT_EQ(ids(stored().accounts), (Ids{"x"}));
    EXPECT_EQ(ids(stored().logins), (Ids{"n1", "n2"}));

    // A login change right after the replacement starts from the new logins.
    awaitTask(logins().upsert(login("n3", "N3")));
    EXPECT_EQ(ids(stored().logins), (Ids{"n1", "n2", "n3"}));
}

TEST_F(VaultNotifiersTest, ReplaceVaultReplacesAVaultThatCannotBeOpened) {
    seed({{account("a", "Alpha")}, {}});
    // Removing the key entry leaves the existing file unreadable, so the lists load with an error.
    awaitTask(store->remove(OsVaultKeyStore::kEntryKey));
    EXPECT_TRUE(accounts().value().hasError());
    // replaceVault still succeeds and writes a new file in place of the one it could not open.
    awaitTask(accounts().replaceVault({{account("x", "X")}, {login("n", "N")}}));
    EXPECT_EQ(ids(accounts().value().value()), (Ids{"x"}));
    EXPECT_EQ(ids(stored().logins), (Ids{"n"}));
}

// The names in the vault's folder, sorted.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no set order, so the names are sorted to make the comparison
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(VaultNotifiersTest, ReplacingAnUnreadableVaultKeepsItsFileBesideTheNewOne) {
    seed({{account("a", "Alpha")}, {login("l", "L")}});
    awaitTask(store->remove(OsVaultKeyStore::kEntryKey));
    // Kept to compare with the copy that replaceVault sets aside.
    const std::string unreadable = fileBytes();
    const std::filesystem::path folder = vaultFile.parent_path();
    // 1'700'000'000 seconds after the epoch, the fixture's time, is 2023-11-14 22:13:20 UTC.
    const std::string kept = "vault.cvv.unreadable-20231114-221320";
    // A link already holding the dated name is neither followed nor replaced.
    const std::filesystem::path elsewhere = std::filesystem::path(folder.parent_path()) / "other";
    { std::ofstream(elsewhere) << "not the vault"; }
    // The link takes the first dated name and points outside the vault folder.
    std::filesystem::create_symlink(elsewhere, folder / kept);

    awaitTask(accounts().replaceVault({{account("x", "X")}, {login("n", "N")}}));

    // In sorted order: the new vault, the link left in place, and the unreadable file kept under
    // the dated name with "-2" added.
    EXPECT_EQ(folderNames(folder), (Ids{"vault.cvv", kept, kept + "-2"}));
    std::ifstream in(folder / (kept + "-2"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), unreadable);
    // The kept copy may be read and written by its owner alone; masking with perms::all drops any
    // bits outside the permission set.
    EXPECT_EQ(
        std::filesystem::status(folder / (kept + "-2")).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The link's target still holds its own text.
    std::ifstream other(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "not the vault");
    EXPECT_EQ(ids(stored().accounts), (Ids{"x"}));
    EXPECT_EQ(ids(stored().logins), (Ids{"n"}));
}

TEST_F(VaultNotifiersTest, ReplacingAReadableVaultKeepsNoCopy) {
    seed({{account("a", "Alpha")}, {login("l", "L")}});
    // A vault that opens is replaced without a copy being set aside.
    awaitTask(accounts().replaceVault({{account("x", "X")}, {}}));
    EXPECT_EQ(folderNames(vaultFile.parent_path()), (Ids{"vault.cvv"}));
    EXPECT_EQ(ids(stored().accounts), (Ids{"x"}));
}

TEST_F(VaultNotifiersTest, AVaultThatCannotBeOpenedFailsEveryChangeAndLeavesTheFileAlone) {
    seed({{account("a", "Alpha")}, {login("l", "L")}});
    awaitTask(store->remove(OsVaultKeyStore::kEntryKey));
    const std::string before = fileBytes();
    const std::string message = "Encrypted vault exists but its OS-protected key is unavailable";

    ASSERT_TRUE(accounts().value().hasError());
    // Both lists carry the same error, shown with the prefix "Bad state: ".
    EXPECT_EQ(accounts().value().errorText(), "Bad state: " + message);
    ASSERT_TRUE(logins().value().hasError());
    EXPECT_EQ(logins().value().errorText(), "Bad state: " + message);

    // Each change is tried in turn against the vault that cannot be opened; each must throw
    // CorvaneError with the vault's message.
    const struct {
        const char* what;
        std::function<QCoro::Task<>()> change;
    } changes[] = {
        {"account upsert", [&] { return accounts().upsert(account("b", "Beta")); }},
        {"account delete", [&] { return accounts().remove("a"); }},
        {"login upsert", [&] { return logins().upsert(login("m", "M")); }},
        {"login delete", [&] { return logins().remove("l"); }},
    };
    for (const auto& c : changes) {
        try {
            awaitTask(c.change());
            ADD_FAILURE() << c.what << " succeeded";
        } catch (const CorvaneError& e) {
            EXPECT_EQ(e.message(), message) << c.what;
        }
        // The failed change leaves the file unchanged.
        EXPECT_EQ(fileBytes(), before) << c.what;
        EXPECT_TRUE(accounts().value().hasError()) << c.what;  // the state is restored
        EXPECT_TRUE(logins().value().hasError()) << c.what;
    }
    EXPECT_FALSE(store->entries().contains(OsVaultKeyStore::kEntryKey));  // no new key either
}

TEST_F(VaultNotifiersTest, AFailedWriteRestoresThePreviousListAndHandsTheErrorOn) {
    seed({{account("a", "Alpha")}, {login("l", "L")}});
    EXPECT_TRUE(accounts().value().hasData());
    EXPECT_TRUE(logins().value().hasData());
    // A folder in the place of the temporary file makes every write fail.
    std::filesystem::path blocker = vaultFile;
    blocker += ".tmp";
    std::filesystem::create_directory(blocker);
    const std::string before = fileBytes();

    // The failed upsert throws, and the list goes back to its previous contents with data still
    // present.
    EXPECT_THROW(awaitTask(accounts().upsert(account("b", "Beta"))), CorvaneError);
    EXPECT_TRUE(accounts().value().hasData());
    EXPECT_EQ(ids(accounts().value().value()), (Ids{"a"}));
    EXPECT_THROW(awaitTask(logins().upsert(login("m", "M"))), CorvaneError);
    EXPECT_EQ(ids(logins().value().value()), (Ids{"l"}));
    EXPECT_EQ(fileBytes(), before);

    // Once the blocker is gone, the same upsert works from the restored list, so b is added after
    // a.
    std::filesystem::remove(blocker);
    awaitTask(accounts().upsert(account("b", "Beta")));
    EXPECT_EQ(ids(stored().accounts), (Ids{"a", "b"}));
}

TEST_F(VaultNotifiersTest, OverlappingCommitsAllReachTheFile) {
    seed({{account("a", "Alpha"), account("b", "Beta")}, {login("l", "L")}});
    AccountsNotifier& accountList = accounts();
    LoginsNotifier& loginList = logins();

    // Every change starts before any of them has finished writing.
    std::vector<QCoro::Task<>> tasks;
    // Started in this order, and the result follows it: a is removed, c and m are added, b is
    // renamed, l is removed, replaceVault then discards all of that, and y and o are added on top
    // of the new vault.
    tasks.push_back(accountList.remove("a"));
    tasks.push_back(accountList.upsert(account("c", "Gamma")));
    tasks.push_back(loginList.upsert(login("m", "M")));
    tasks.push_back(accountList.upsert(account("b", "Beta renamed")));
    tasks.push_back(loginList.remove("l"));
    tasks.push_back(accountList.replaceVault(
        {{account("x", "X")}, {login("n", "N")}}));  // a deep-link import in the middle
    tasks.push_back(accountList.upsert(account("y", "Y")));
    tasks.push_back(loginList.upsert(login("o", "O")));
    for (const QCoro::Task<>& task : tasks) {
        EXPECT_FALSE(task.isReady());
    }
    awaitAll(tasks);

    // Nothing from before the replacement is left, and the changes made after it build on it.
    EXPECT_EQ(ids(stored().accounts), (Ids{"x", "y"}));
    EXPECT_EQ(ids(stored().logins), (Ids{"n", "o"}));
    EXPECT_EQ(ids(accountList.value().value()), (Ids{"x", "y"}));
    EXPECT_EQ(ids(loginList.value().value()), (Ids{"n", "o"}));
}

TEST_F(VaultNotifiersTest, AnAccountAndALoginChangeStartedTogetherBothSurvive) {
    seed({{account("a", "Alpha")}, {login("l", "L")}});
    AccountsNotifier& accountList = accounts();
    LoginsNotifier& loginList = logins();
    std::vector<QCoro::Task<>> tasks;
    // The file ends with b and with l and m, so the login upsert did not undo the account changes
    // around it, nor the other way round.
    tasks.push_back(accountList.upsert(account("b", "Beta")));
    tasks.push_back(loginList.upsert(login("m", "M")));
    tasks.push_back(accountList.remove("a"));
    for (const QCoro::Task<>& task : tasks) {
        EXPECT_FALSE(task.isReady());
    }
    awaitAll(tasks);
    EXPECT_EQ(ids(stored().accounts), (Ids{"b"}));
    EXPECT_EQ(ids(stored().logins), (Ids{"l", "m"}));
}

TEST_F(VaultNotifiersTest, ChangesMadeBeforeTheListsFinishedLoadingKeepTheStoredEntries) {
    seed({{account("a", "Alpha")}, {login("l", "L")}});
    // Straight after the first read, while the vault is still being read.
    std::vector<QCoro::Task<>> tasks;
    // Calling the providers directly, not through accounts() and logins(), skips the wait for
    // loading.
    tasks.push_back(container().accountsProvider().upsert(account("b", "Beta")));
    tasks.push_back(container().loginsProvider().upsert(login("m", "M")));
    awaitAll(tasks);
    // The stored a and l survive, so the changes were applied on top of the loaded lists.
    EXPECT_EQ(ids(stored().accounts), (Ids{"a", "b"}));
    EXPECT_EQ(ids(stored().logins), (Ids{"l", "m"}));
}

TEST_F(VaultNotifiersTest, ALoginChangeWithoutTheAccountListReadKeepsTheStoredAccounts) {
    seed({{account("a", "Alpha")}, {login("l", "L")}});
    awaitTask(logins().upsert(login("m", "M")));
    // The account list was never created, yet the login write keeps the stored accounts.
    EXPECT_EQ(container().accountsIfCreated(), nullptr);
    EXPECT_EQ(ids(stored().accounts), (Ids{"a"}));
}

}  // namespace
}  // namespace corvane
