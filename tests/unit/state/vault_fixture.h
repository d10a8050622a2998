#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTemporaryDir>
#include <coroutine>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "await_task.h"
#include "core/vault_contents.h"
#include "deferring_secure_store.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/manual_scheduler.h"
#include "state/provider_container.h"
#include "vault_factory.h"

namespace corvane::test {

// A state container over the real encrypted vault in a temporary folder, the in-memory secure
// store and hand-driven time.
class VaultFixture {
  public:
    VaultFixture() {
        const std::filesystem::path root = folder.path().toStdString();
        vaultFile = EncryptedVault::locationIn(root);
        std::filesystem::create_directories(vaultFile.parent_path());
    }
    VaultFixture(const VaultFixture&) = delete;
    VaultFixture& operator=(const VaultFixture&) = delete;
    ~VaultFixture() { settle(); }

    // The in-memory store behind a turn of the event loop, counted in `storeCallsUnderWay`.
    std::shared_ptr<SecureStore> deferringStore() const {
        return std::make_shared<DeferringSecureStore>(store, storeCallsUnderWay);
    }
    // Runs the event loop until every deferred store call has been answered (at most five
    // seconds), so no step is left suspended when the test ends.
    void settle() const {
        QDeadlineTimer deadline(5000);
        while (*storeCallsUnderWay > 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::processEvents();
    }

    // A vault object of its own on the same file and store, to seed and inspect the file.
    EncryptedVault directVault() const {
        return EncryptedVault(vaultFile, std::make_shared<OsVaultKeyStore>(store), FileSync::none);
    }
    // Writes `contents` as the vault file.
    void seed(VaultContents contents) const { awaitTask(directVault().saveContents(contents)); }
    // What the vault file holds now.
    VaultContents stored() const { return awaitTask(directVault().loadContents()); }
    // The vault file's bytes.
    std::string fileBytes() const {
        std::ifstream in(vaultFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The container, created on first use over the fixture's services.
    ProviderContainer& container() {
        if (!container_) {
            PlatformServices services;
            services.clock = time;
            services.scheduler = time;
            services.secureStore = store;
            services.vaultFactory = test::vaultFactory(vaultFile, deferringStore());
            container_ = std::make_unique<ProviderContainer>(std::move(services));
        }
        return *container_;
    }

    QTemporaryDir folder;
    std::filesystem::path vaultFile;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<int> storeCallsUnderWay = std::make_shared<int>(0);
    std::shared_ptr<ManualScheduler> time =
        std::make_shared<ManualScheduler>(instantFromEpochSeconds(1'700'000'000));

  private:
    std::unique_ptr<ProviderContainer> container_;
};

// A TOTP account with the given id and issuer.
inline AuthAccount account(std::string id, std::string issuer) {
    AuthAccount a;
    a.id = std::move(id);
    a.issuer = std::move(issuer);
    a.label = "user@example.com";
    a.secret = "JBSWY3DPEHPK3PXP";
    return a;
}

// A saved login with the given id and title.
inline LoginItem login(std::string id, std::string title) {
    LoginItem l;
    l.id = std::move(id);
    l.title = std::move(title);
    l.username = "user";
    l.password = "pw";
    return l;
}

// The ids of a list, in order.
template <class Item>
std::vector<std::string> ids(const std::vector<Item>& items) {
    std::vector<std::string> result;
    for (const Item& item : items) {
        result.push_back(item.id);
    }
    return result;
}

}  // namespace corvane::test
