#pragma once

#include <memory>

#include "core/clock.h"
#include "net/http_client.h"
#include "platform/prompt_tracking_authenticator.h"
#include "scan_login/os_scan_login_key_store.h"
#include "security/cloud_backup.h"
#include "security/secret_service_prefetch.h"
#include "state/scheduler.h"
#include "state/vault_owner.h"
#include "state/vault_provider.h"

namespace corvane {

class AccountsNotifier;
class CameraService;
class AppSettingsStore;
class BoundaryTicker;
class Clipboard;
class CodeRevealNotifier;
class DeviceAuthenticator;
class FileDialogs;
class LoginsNotifier;
class SecureStore;
class SettingsNotifier;
class UnlockSharingSecureStore;

// The platform services the state container hands to its providers. Production code leaves a
// field empty to get the operating system's service; tests pass fakes (in-memory store, vault on
// a temporary folder, hand-driven clock and timers).
struct PlatformServices {
    std::shared_ptr<const Clock> clock;        // where "now" comes from
    std::shared_ptr<Scheduler> scheduler;      // timers on the UI thread
    std::shared_ptr<SecureStore> secureStore;  // the OS secure key-value store
    VaultProvider::Factory vaultFactory;       // opens the encrypted vault
    std::shared_ptr<Clipboard> clipboard;      // the system clipboard, with timed clears
    std::shared_ptr<DeviceAuthenticator> deviceAuthenticator;  // the OS's user authentication
    std::shared_ptr<FileDialogs> fileDialogs;                  // open and save dialogs
    std::shared_ptr<CameraService> cameraService;              // the cameras
    HttpClientFactory httpClients;  // a fresh HTTP client per operation or screen
};

// The operating system's services: the system clock, Qt timers, the keychain secure store, HTTP
// clients on the system's certificate store with a direct connection. The
// vault is left out: the container opens the one in the per-user data folder, with its key in
// the store the container shares among all entries. A read of one of `prefetch`'s entries takes
// what it read first (see SecretServicePrefetch).
PlatformServices productionPlatformServices(
    std::shared_ptr<SecretServicePrefetch> prefetch = nullptr);

// The root scope of the state container: created once by the entry point and kept for the life
// of the program. Each provider's value is created on its first read and kept; screens read
// and change the vault and the settings only through these.
class ProviderContainer {
  public:
    // A container over the given services; missing services get the production ones.
    explicit ProviderContainer(PlatformServices services = {});
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;
    ~ProviderContainer();

    // The clock every "now" in the program reads.
    const Clock& clock() const { return *services_.clock; }
    // The timers of the UI thread.
    Scheduler& scheduler() { return *services_.scheduler; }
    // The OS secure store, shared by every entry so that a locked keyring prompts once per
    // user action.
    UnlockSharingSecureStore& secureStore() { return *secureStore_; }
    // The system clipboard.
    Clipboard& clipboard() { return *services_.clipboard; }
    // The operating system's user authentication.
    DeviceAuthenticator& deviceAuthenticator() { return *deviceAuthenticator_; }
    // True while a device-authentication prompt the program asked for is open.
    bool deviceAuthenticationPrompting() const { return deviceAuthenticator_->prompting(); }
    // The open and save file dialogs.
    FileDialogs& fileDialogs() { return *services_.fileDialogs; }
    CameraService& cameraService() { return *services_.cameraService; }
    // Makes the HTTP client of one operation or one screen.
    const HttpClientFactory& httpClients() const { return services_.httpClients; }
    // The device's sign-in keys, on the shared secure store.
    OsScanLoginKeyStore scanLoginKeyStore() const;
    // The cloud-backup credentials, on the shared secure store.
    SecureBackupCredentialStore backupCredentialStore() const;
    // A backup API at the default endpoint on a fresh HTTP client: one per backup screen visit.
    std::unique_ptr<CorvaneBackupHttpApi> backupApi() const;

    // The encrypted vault, opened once.
    VaultProvider& vaultProvider();
    AccountsNotifier& accountsProvider();
    // The saved-login list.
    LoginsNotifier& loginsProvider();
    // The settings store on the OS secure store.
    AppSettingsStore& settingsStoreProvider();
    SettingsNotifier& settingsProvider();
    // The id of the account whose code is revealed.
    CodeRevealNotifier& codeRevealProvider();
    // The once-a-second ticker.
    BoundaryTicker& boundaryTickerProvider();

    // The account list if it was read already, else nullptr (nothing is created).
    AccountsNotifier* accountsIfCreated() { return accounts_.get(); }
    // The login list if it was read already, else nullptr (nothing is created).
    LoginsNotifier* loginsIfCreated() { return logins_.get(); }
    // The holder of the vault's contents, behind both lists and every replacement of the vault.
    VaultOwner& vaultOwner();

  private:
    PlatformServices services_;
    std::shared_ptr<UnlockSharingSecureStore> secureStore_;
    std::shared_ptr<PromptTrackingAuthenticator> deviceAuthenticator_;
    std::unique_ptr<VaultProvider> vault_;
    std::unique_ptr<VaultOwner> vaultOwner_;
    std::shared_ptr<AppSettingsStore> settingsStore_;
    std::unique_ptr<CodeRevealNotifier> codeReveal_;
    std::unique_ptr<SettingsNotifier> settings_;
    std::unique_ptr<AccountsNotifier> accounts_;
    std::unique_ptr<LoginsNotifier> logins_;
    std::unique_ptr<BoundaryTicker> ticker_;
};

}  // namespace corvane
