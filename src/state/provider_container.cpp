/*
 * Builds the operating system's platform services and the container that hands services and
 * providers to the program. The constructor keeps each service it is given and fills every empty
 * one from a production set. It then wraps the secure store and the device authenticator so that
 * all later users, the default vault factory among them, go through the wrappers. Each provider
 * accessor creates its object on the first call and returns the same one afterwards, creating what
 * it depends on first: the lists need the vault owner, which needs the vault provider. The
 * destructor releases these in reverse order of dependence.
 */
#include "state/provider_container.h"

#include "net/network_module.h"
#include "platform/linux/polkit_device_authenticator.h"
#include "platform/linux/system_clipboard.h"
#include "platform/qt/qt_camera_service.h"
#include "platform/qt/qt_file_dialogs.h"
#include "security/encrypted_vault.h"
#include "security/keychain_secure_store.h"
#include "security/unlock_sharing_secure_store.h"
#include "state/accounts_notifier.h"
#include "state/boundary_ticker.h"
#include "state/code_reveal_notifier.h"
#include "state/logins_notifier.h"
#include "state/os_app_settings_store.h"
#include "state/qt_scheduler.h"
#include "state/settings_notifier.h"

namespace corvane {
namespace {

// The platform's vault with its key in `store`.
VaultProvider::Factory platformVault(std::shared_ptr<SecureStore> store) {
    // The lambda captures the store, so the factory keeps it alive; each call of the factory opens
    // the platform vault again and hands it back as a shared pointer.
    return [store]() -> QCoro::Task<std::shared_ptr<EncryptedVault>> {
        QCoro::Task<EncryptedVault> opening = EncryptedVault::platform(store);
        EncryptedVault vault = co_await std::move(opening);
        co_return std::make_shared<EncryptedVault>(std::move(vault));
    };
}

}  // namespace

PlatformServices productionPlatformServices(std::shared_ptr<SecretServicePrefetch> prefetch) {
    PlatformServices services;
    // The no-op deleter keeps the shared pointer from ever deleting the process-wide system clock.
    services.clock = std::shared_ptr<const Clock>(&SystemClock::instance(), [](const Clock*) {});
    services.scheduler = std::make_shared<QtScheduler>();
    services.secureStore = std::make_shared<KeychainSecureStore>(
        QString::fromLatin1(KeychainSecureStore::kDefaultService), std::move(prefetch));
    services.clipboard = std::make_shared<SystemClipboard>();
    services.deviceAuthenticator = std::make_shared<PolkitDeviceAuthenticator>();
    services.fileDialogs = std::make_shared<QtFileDialogs>();
    services.cameraService = std::make_shared<QtCameraService>();
    services.httpClients = network_module::httpClients();
    return services;
}

ProviderContainer::ProviderContainer(PlatformServices services) : services_(std::move(services)) {
    PlatformServices production;
    // The vault factory is not checked here, because its default is built later over the wrapped
    // store.
    const bool missing = !services_.clock || !services_.scheduler || !services_.secureStore ||
                         !services_.clipboard || !services_.deviceAuthenticator ||
                         !services_.fileDialogs || !services_.cameraService ||
                         !services_.httpClients;
    if (missing) {
        // The production set is built only when at least one service is missing, so a caller that
        // passes fakes for all of them never touches the operating system's services.
        production = productionPlatformServices();
    }
    if (!services_.clock) {
        services_.clock = production.clock;
    }
    if (!services_.scheduler) {
        services_.scheduler = production.scheduler;
    }
    if (!services_.secureStore) {
        services_.secureStore = production.secureStore;
    }
    // Every entry of the program, the vault key among them, goes through one store, so one
    // dismissed unlock prompt answers them all.
    secureStore_ = std::make_shared<UnlockSharingSecureStore>(services_.secureStore);
    // Replacing the field sends later readers of services_.secureStore, such as the settings
    // store, through the same sharing wrapper.
    services_.secureStore = secureStore_;
    // This comes after the wrap so that the default vault reads its key through the shared store
    // rather than the raw one.
    if (!services_.vaultFactory) {
        services_.vaultFactory = platformVault(secureStore_);
    }
    if (!services_.clipboard) {
        services_.clipboard = production.clipboard;
    }
    if (!services_.deviceAuthenticator) {
        services_.deviceAuthenticator = production.deviceAuthenticator;
    }
    // Every prompt goes through one tracker, so the app lock can tell the program's own prompt
    // from the user leaving the window.
    deviceAuthenticator_ =
        std::make_shared<PromptTrackingAuthenticator>(services_.deviceAuthenticator);
    // Replacing the field gives every caller of deviceAuthenticator() the tracking wrapper.
    services_.deviceAuthenticator = deviceAuthenticator_;
    if (!services_.fileDialogs) {
        services_.fileDialogs = production.fileDialogs;
    }
    if (!services_.cameraService) {
        services_.cameraService = production.cameraService;
    }
    if (!services_.httpClients) {
        services_.httpClients = production.httpClients;
    }
}

ProviderContainer::~ProviderContainer() {
    // Readers go first: the ticker and the lists, then what they read.
    ticker_.reset();
    logins_.reset();
    accounts_.reset();
    // The vault owner is created over the vault provider, so it goes before vault_.
    vaultOwner_.reset();
    settings_.reset();
    codeReveal_.reset();
    settingsStore_.reset();
    vault_.reset();
}

OsScanLoginKeyStore ProviderContainer::scanLoginKeyStore() const {
    return OsScanLoginKeyStore(secureStore_);
}

SecureBackupCredentialStore ProviderContainer::backupCredentialStore() const {
    return SecureBackupCredentialStore(secureStore_);
}

std::unique_ptr<CorvaneBackupHttpApi> ProviderContainer::backupApi() const {
    // The factory is called on every request, so each API gets its own new HTTP client.
    return std::make_unique<CorvaneBackupHttpApi>(services_.httpClients());
}

VaultProvider& ProviderContainer::vaultProvider() {
    if (!vault_) {
        vault_ = std::make_unique<VaultProvider>(services_.vaultFactory);
    }
    return *vault_;
}

VaultOwner& ProviderContainer::vaultOwner() {
    if (!vaultOwner_) {
        // Calling vaultProvider() here means the first read of the owner also creates the
        // provider.
        vaultOwner_ = std::make_unique<VaultOwner>(vaultProvider(), *services_.clock);
    }
    return *vaultOwner_;
}

AccountsNotifier& ProviderContainer::accountsProvider() {
    if (!accounts_) {
        accounts_ = std::make_unique<AccountsNotifier>(vaultOwner());
    }
    return *accounts_;
}

LoginsNotifier& ProviderContainer::loginsProvider() {
    if (!logins_) {
        logins_ = std::make_unique<LoginsNotifier>(vaultOwner());
    }
    return *logins_;
}

AppSettingsStore& ProviderContainer::settingsStoreProvider() {
    if (!settingsStore_) {
        settingsStore_ = std::make_shared<OsAppSettingsStore>(services_.secureStore);
    }
    return *settingsStore_;
}

SettingsNotifier& ProviderContainer::settingsProvider() {
    if (!settings_) {
        // This is called for its side effect: it creates settingsStore_ if it does not yet exist,
        // and that pointer is passed on the next line.
        settingsStoreProvider();
        // codeRevealProvider() creates the reveal notifier if needed, and that notifier lives
        // longer than the settings notifier that holds a reference to it.
        settings_ = std::make_unique<SettingsNotifier>(settingsStore_, codeRevealProvider());
    }
    return *settings_;
}

CodeRevealNotifier& ProviderContainer::codeRevealProvider() {
    if (!codeReveal_) {
        codeReveal_ = std::make_unique<CodeRevealNotifier>(*services_.scheduler);
    }
    return *codeReveal_;
}

BoundaryTicker& ProviderContainer::boundaryTickerProvider() {
    if (!ticker_) {
        ticker_ = std::make_unique<BoundaryTicker>(*services_.clock, *services_.scheduler);
    }
    return *ticker_;
}

}  // namespace corvane
