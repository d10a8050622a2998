/*
 * Hosts gallery pages in a stacked layout over a state container built from the given services,
 * where each service left empty gets a fake or the in-memory store. Without a given vault factory,
 * the window makes an encrypted vault in its temporary folder, replaces its contents with
 * `contents` and pumps events until that replacement, the logins and the settings have loaded.
 * Pages are deleted before the container they read.
 */
#include "gallery_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <filesystem>

#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_device_authenticator.h"
#include "platform/fakes/fake_file_dialogs.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/accounts_notifier.h"
#include "state/logins_notifier.h"
#include "state/settings_notifier.h"

namespace corvane::gallery {

// Handles events in batches of up to 20 ms and gives up after 2000 ms without any signal, so
// callers that need the state must check it themselves.
void settle(const std::function<bool()>& done) {
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

GalleryWindow::GalleryWindow(const VaultContents& contents, PlatformServices services)
    : stack_(new QStackedLayout(this)) {
    const std::filesystem::path file = EncryptedVault::locationIn(folder_.path().toStdString());
    std::filesystem::create_directories(file.parent_path());
    // This store also keys the gallery's own vault, even when the caller supplied another secure
    // store.
    auto store = std::make_shared<InMemorySecureStore>();
    if (!services.secureStore) {
        services.secureStore = store;
    }
    if (!services.clipboard) {
        services.clipboard = std::make_shared<FakeClipboard>();
    }
    if (!services.fileDialogs) {
        services.fileDialogs = std::make_shared<FakeFileDialogs>();
    }
    if (!services.deviceAuthenticator) {
        services.deviceAuthenticator = std::make_shared<FakeDeviceAuthenticator>();
    }
    // The gallery's own vault holds `contents`; a vault given in `services` is used as it is.
    const bool ownVault = !services.vaultFactory;
    if (ownVault) {
        services.vaultFactory = [file, store]() -> QCoro::Task<std::shared_ptr<EncryptedVault>> {
            co_return std::make_shared<EncryptedVault>(
                file, std::make_shared<OsVaultKeyStore>(store), FileSync::none);
        };
    }
    container_ = std::make_unique<ProviderContainer>(std::move(services));
    if (ownVault) {
        bool seeded = false;
        // The coroutine starts at once; `seeded` flips only after replaceVault completes, and
        // settle polls it.
        auto seeding = [](ProviderContainer& container, VaultContents wanted,
                          bool& flag) -> QCoro::Task<> {
            QCoro::Task<> replacing = container.accountsProvider().replaceVault(std::move(wanted));
            co_await std::move(replacing);
            flag = true;
        }(*container_, contents, seeded);
        settle([&] { return seeded; });
        LoginsNotifier& logins = container_->loginsProvider();
        settle([&] { return logins.value().hasData(); });
    }
    SettingsNotifier& settings = container_->settingsProvider();
    settle([&] { return settings.loadFinished(); });
}

GalleryWindow::~GalleryWindow() {
    // The pages go before the container they read.
    while (stack_->count() > 0) {
        QWidget* page = stack_->widget(0);
        stack_->removeWidget(page);
        delete page;
    }
}

void GalleryWindow::push(QWidget* page) {
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
}

void GalleryWindow::pop(QWidget* page) {
    // Only the top page is removed, and never the last one; deleteLater lets a page pop itself
    // from one of its own handlers.
    if (stack_->currentWidget() == page && stack_->count() > 1) {
        stack_->removeWidget(page);
        page->deleteLater();
    }
}

}  // namespace corvane::gallery
