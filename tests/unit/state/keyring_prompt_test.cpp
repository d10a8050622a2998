#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "await_task.h"
#include "locked_keyring.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "security/unlock_sharing_secure_store.h"
#include "state/accounts_notifier.h"
#include "state/logins_notifier.h"
#include "state/manual_scheduler.h"
#include "state/provider_container.h"
#include "state/settings_notifier.h"

namespace corvane {
namespace {

// A program start on a locked keyring whose prompt the user dismisses: the settings, the
// accounts and the logins all read their entries, the vault key among them, through the
// container's store.
class LockedKeyringStart : public ::testing::Test {
  protected:
    LockedKeyringStart() {
        vaultFile = EncryptedVault::locationIn(folder.path().toStdString());
        std::filesystem::create_directories(vaultFile.parent_path());
        // A vault with its key, written while the keyring was open.
        auto keys = std::make_shared<InMemorySecureStore>();
        const EncryptedVault seeding(vaultFile, std::make_shared<OsVaultKeyStore>(keys),
                                     FileSync::none);
        test::awaitTask(seeding.saveContents(VaultContents{}));
        for (const auto& [key, value] : keys->entries()) {
            test::awaitTask(keyring->entries.write(key, value));
        }
        test::awaitTask(keyring->entries.write("corvane.settings.hide_codes", "1"));

        PlatformServices services;
        services.clock = time;
        services.scheduler = time;
        services.secureStore = keyring;
        services.vaultFactory = [this]() -> QCoro::Task<std::shared_ptr<EncryptedVault>> {
            // The key is read through the same store as every other entry.
            std::shared_ptr<SecureStore> shared(std::shared_ptr<SecureStore>{},
                                                &container->secureStore());
            co_return std::make_shared<EncryptedVault>(
                vaultFile, std::make_shared<OsVaultKeyStore>(shared), FileSync::none);
        };
        container = std::make_unique<ProviderContainer>(std::move(services));
    }

    // Starts what the program reads at start-up and waits until all of it has an answer.
    void start() {
        SettingsNotifier& settings = container->settingsProvider();
        AccountsNotifier& accounts = container->accountsProvider();
        LoginsNotifier& logins = container->loginsProvider();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return settings.loadFinished() && !accounts.value().isLoading() &&
                   !logins.value().isLoading();
        }));
    }

    QTemporaryDir folder;
    std::filesystem::path vaultFile;
    std::shared_ptr<ManualScheduler> time =
        std::make_shared<ManualScheduler>(instantFromEpochSeconds(1'700'000'000));
    std::shared_ptr<test::LockedKeyring> keyring = std::make_shared<test::LockedKeyring>();
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(LockedKeyringStart, ADismissedPromptIsShownOnceForEveryEntryRead) {
    start();
    EXPECT_EQ(keyring->prompts, 1);
    EXPECT_TRUE(container->accountsProvider().value().hasError());
    EXPECT_TRUE(container->loginsProvider().value().hasError());
    EXPECT_FALSE(container->settingsProvider().value().hideCodes);

    // The user's next action may ask again; unlocked, the vault then opens.
    container->secureStore().userActed();
    keyring->userAccepts = true;
    EXPECT_TRUE(test::awaitTask(container->secureStore().read("corvane.settings.hide_codes")));
    EXPECT_EQ(keyring->prompts, 2);
}

TEST_F(LockedKeyringStart, AnAcceptedPromptOpensEverythingWithoutAskingAgain) {
    keyring->userAccepts = true;
    start();
    EXPECT_EQ(keyring->prompts, 1);
    EXPECT_TRUE(container->accountsProvider().value().hasData());
    EXPECT_TRUE(container->loginsProvider().value().hasData());
    EXPECT_TRUE(container->settingsProvider().value().hideCodes);
}

}  // namespace
}  // namespace corvane
