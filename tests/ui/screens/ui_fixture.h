#pragma once

// A state container for widget tests: the real encrypted vault in a temporary folder, in-memory
// secure stores, hand-driven time, a fake clipboard and fake device authentication. The
// settings store answers only once `settingsGate` is open, the vault's key store only once
// `vaultKeyGate` is (both open from the start unless asked).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "await_task.h"
#include "core/vault_contents.h"
#include "gate.h"
#include "platform/camera_service.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_device_authenticator.h"
#include "platform/fakes/fake_file_dialogs.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/manual_scheduler.h"
#include "state/provider_container.h"
#include "vault_factory.h"

namespace corvane::test {

// The in-memory store behind a gate: every operation waits until the gate is open.
class GatedSecureStore final : public SecureStore {
  public:
    GatedSecureStore(std::shared_ptr<InMemorySecureStore> inner, Gate& gate)
        : inner_(std::move(inner)), gate_(gate) {}
    QCoro::Task<std::optional<std::string>> read(std::string key) override {
        co_await gate_.wait();
        QCoro::Task<std::optional<std::string>> reading = inner_->read(key);
        std::optional<std::string> value = co_await std::move(reading);
        co_return value;
    }
    QCoro::Task<> write(std::string key, std::string value) override {
        co_await gate_.wait();
        QCoro::Task<> writing = inner_->write(key, value);
        co_await std::move(writing);
    }
    QCoro::Task<> remove(std::string key) override {
        co_await gate_.wait();
        QCoro::Task<> removing = inner_->remove(key);
        co_await std::move(removing);
    }

  private:
    std::shared_ptr<InMemorySecureStore> inner_;
    Gate& gate_;
};

// Services and a container over them.
class UiFixture {
  public:
    // Time starts at `epochSeconds`.
    explicit UiFixture(std::int64_t epochSeconds = 1'700'000'000)
        : time(std::make_shared<ManualScheduler>(instantFromEpochSeconds(epochSeconds))) {
        vaultFile = EncryptedVault::locationIn(std::filesystem::path(folder.path().toStdString()));
        std::filesystem::create_directories(vaultFile.parent_path());
        settingsGate.open();
        vaultKeyGate.open();
    }

    // Stores a setting before the container reads it.
    void storeSetting(const std::string& key, const std::string& value) {
        awaitTask(settingsStore->write(key, value));
    }
    // Writes `contents` as the vault file.
    void seed(VaultContents contents) {
        EncryptedVault direct(vaultFile, std::make_shared<OsVaultKeyStore>(vaultKeys),
                              FileSync::none);
        awaitTask(direct.saveContents(contents));
    }
    // Makes the vault impossible to open (its key is gone from the store).
    void breakVault() { vaultBroken = true; }

    // The container, created on first use.
    ProviderContainer& container() {
        if (!container_) {
            PlatformServices services;
            services.clock = time;
            services.scheduler = time;
            services.secureStore = std::make_shared<GatedSecureStore>(settingsStore, settingsGate);
            services.vaultFactory = test::vaultFactory(
                vaultFile, std::make_shared<GatedSecureStore>(vaultKeys, vaultKeyGate),
                vaultBroken);
            services.clipboard = clipboard;
            services.deviceAuthenticator = authenticator;
            services.fileDialogs = std::make_shared<FakeFileDialogs>();
            services.httpClients = httpClients;
            services.cameraService = cameraService;
            container_ = std::make_unique<ProviderContainer>(std::move(services));
        }
        return *container_;
    }
    // Hands the container over (for a `CorvaneApp`).
    std::unique_ptr<ProviderContainer> takeContainer() {
        container();
        return std::move(container_);
    }

    QTemporaryDir folder;
    std::filesystem::path vaultFile;
    std::shared_ptr<ManualScheduler> time;
    std::shared_ptr<InMemorySecureStore> settingsStore = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<InMemorySecureStore> vaultKeys = std::make_shared<InMemorySecureStore>();
    Gate settingsGate;
    Gate vaultKeyGate;  // the vault's key store answers only while open (open from the start)
    bool vaultBroken = false;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeDeviceAuthenticator> authenticator =
        std::make_shared<FakeDeviceAuthenticator>();
    HttpClientFactory httpClients;  // set before the first use; empty: the real clients
    std::shared_ptr<CameraService> cameraService;  // set before the first use; empty: the real ones

  private:
    std::unique_ptr<ProviderContainer> container_;
};

// A TOTP account (RFC 6238 test secret).
inline AuthAccount totpAccount(std::string id, std::string issuer, std::int64_t digits = 6,
                               std::string label = "user@example.com") {
    AuthAccount a;
    a.id = std::move(id);
    a.issuer = std::move(issuer);
    a.label = std::move(label);
    a.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    a.digits = digits;
    return a;
}

}  // namespace corvane::test
