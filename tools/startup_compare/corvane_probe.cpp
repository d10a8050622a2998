// The program as it starts for real (same frame, theme, home screen and production clock and
// timers), with a probe for its first frame. The secure store is kept in memory and the vault
// lives in a temporary folder, seeded with 100 accounts when the vault is first opened — which
// the home screen does only after its first frame.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>

#include "app/corvane_app.h"
#include "first_frame_probe.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/provider_container.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(corvane::CorvaneApp::kTitle));
    corvane::startup::FirstFrameProbe probe;
    application.installEventFilter(&probe);

    QTemporaryDir folder;
    const std::filesystem::path file =
        corvane::EncryptedVault::locationIn(std::filesystem::path(folder.path().toStdString()));
    std::filesystem::create_directories(file.parent_path());
    corvane::PlatformServices services;
    services.secureStore = std::make_shared<corvane::InMemorySecureStore>();
    const auto keys = std::make_shared<corvane::InMemorySecureStore>();
    services.vaultFactory = [file,
                             keys]() -> QCoro::Task<std::shared_ptr<corvane::EncryptedVault>> {
        auto vault = std::make_shared<corvane::EncryptedVault>(
            file, std::make_shared<corvane::OsVaultKeyStore>(keys), corvane::FileSync::none);
        corvane::VaultContents contents;
        for (int i = 0; i < 100; ++i) {
            corvane::AuthAccount account;
            account.id = "id-" + std::to_string(i);
            account.issuer = "Issuer " + std::to_string(i);
            account.label = "user" + std::to_string(i) + "@example.com";
            account.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
            contents.accounts.push_back(account);
        }
        QCoro::Task<> saving = vault->saveContents(contents);
        co_await std::move(saving);
        co_return vault;
    };
    corvane::CorvaneApp app(std::make_unique<corvane::ProviderContainer>(std::move(services)));
    app.show();
    QTimer::singleShot(0, &app, [&app] { app.startHooks(); });
    return QApplication::exec();
}
