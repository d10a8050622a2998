/*
 * Builds the settings page and runs its vault export and import. The constructor lays out a
 * version hero, two switch tiles tied to the settings notifier, rows that push other screens onto
 * the host, export and import rows with their own loaders, and a security note, all inside a
 * scrolling page whose back action pops it. `showSettings` re-reads the notifier on every change
 * and after the device-authentication check, and decides whether each switch takes taps. `setBusy`
 * removes the transfer rows' tap handlers while one export or import runs, and each transfer
 * coroutine checks a `QPointer` after awaiting a dialog, in case the page is gone.
 */
#include "screens/settings_screen.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "norrin_ui/bird_loader.h"
#include "norrin_ui/content_width.h"
#include "norrin_ui/settings_about_hero.h"
#include "norrin_ui/settings_card.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/settings_switch_tile.h"
#include "platform/device_authenticator.h"
#include "platform/file_dialogs.h"
#include "screens/app_updates_screen.h"
#include "screens/cloud_backup_screen.h"
#include "screens/guarded_step.h"
#include "screens/link_device_screen.h"
#include "screens/passphrase_dialog.h"
#include "screens/passwords_screen.h"
#include "screens/screen_host.h"
#include "state/provider_container.h"
#include "state/settings_notifier.h"
#include "state/vault_transfer.h"

#ifndef CORVANE_VERSION
// Used only when the build does not define the version; `versionText` still prefers the
// application's own version when that is set.
#define CORVANE_VERSION "0.0.0"
#endif

namespace corvane {
namespace {

const char* const kSecurityNote =
    "Security boundary\n\nAccount secrets and passwords are encrypted in the local vault. Its "
    "random master key is kept only by the operating-system secure store. Corvane does not use "
    "plaintext fallback storage and does not accept standard QR or otpauth links.";

}  // namespace

SettingsScreen::SettingsScreen(ProviderContainer& container, ScreenHost& host, QWidget* parent)
    : QWidget(parent), container_(container), host_(host) {
    setObjectName("settingsScreen");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(16);

    // The hero's second line comes from `versionText`, for example "v1.4.0".
    hero_ = new norrin::SettingsAboutHero("Corvane", versionText());
    column->addWidget(hero_);

    // Both switches start with no change handler; `showSettings` attaches handlers only after the
    // settings have been loaded.
    hideCodes_ = new norrin::SettingsSwitchTile(
        norrin::settingsPastelIcon("visibility_off", "hideCodes"), "Hide authentication codes",
        "Obscure digits until you tap the eye on a card", false, {});
    lockOnBackground_ = new norrin::SettingsSwitchTile(
        norrin::settingsPastelIcon("lock_clock", "lockOnBackground"),
        "Lock when app leaves foreground", "Use device authentication when you return", false, {});
    column->addWidget(new norrin::SettingsCard({hideCodes_, lockOnBackground_}));
    // Hidden until `showSettings` finds that the device has no device authentication.
    lockUnavailable_ = new QLabel(QString::fromUtf8(kLockUnavailable));
    lockUnavailable_->setObjectName("lockUnavailableLine");
    lockUnavailable_->setWordWrap(true);
    lockUnavailable_->setContentsMargins(12, 0, 12, 0);
    lockUnavailable_->hide();
    column->addWidget(lockUnavailable_);

    auto* passwords = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("password", "passwords"), "Passwords",
        "Saved logins in the encrypted vault", nullptr,
        [this] { host_.push(new PasswordsScreen(container_, host_)); });
    passwords->setObjectName("passwordsRow");
    auto* updates = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("system_update", "updates"), "App updates",
        "Check signed Corvane releases for this device", nullptr,
        [this] { host_.push(AppUpdatesScreen::create(container_, host_)); });
    updates->setObjectName("appUpdatesRow");
    auto* link = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("devices", "link"), "Link a device",
        "Copy every account, password, and scan-to-sign-in key to another phone", nullptr,
        [this] { host_.push(LinkDeviceScreen::create(container_, host_)); });
    link->setObjectName("linkDeviceRow");
    auto* backup = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("cloud_upload", "backup"), "Secure cloud backup",
        "Zero-knowledge backup with an offline recovery kit", nullptr,
        [this] { host_.push(CloudBackupScreen::create(container_, host_)); });
    backup->setObjectName("cloudBackupRow");
    column->addWidget(new norrin::SettingsCard({passwords, updates, link, backup}));

    // Both loaders stay hidden; `setBusy` shows only the one belonging to the transfer that is
    // running.
    exportLoader_ = new norrin::BirdLoader(22.0, "Loading");
    exportLoader_->hide();
    importLoader_ = new norrin::BirdLoader(22.0, "Loading");
    importLoader_->hide();
    exportRow_ = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("file_upload", "upload"), "Encrypted export",
        "AES-256-GCM with a recovery passphrase", exportLoader_);
    exportRow_->setObjectName("exportRow");
    importRow_ = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("file_download", "restore"), "Import encrypted vault",
        "Wrong passphrases and tampered files are rejected", importLoader_);
    importRow_->setObjectName("importRow");
    column->addWidget(new norrin::SettingsCard({exportRow_, importRow_}));
    // Gives the export and import rows their tap handlers; until this call the rows have none.
    setBusy(false);

    auto* note = new QLabel(QString::fromUtf8(kSecurityNote));
    note->setObjectName("securityNote");
    note->setWordWrap(true);
    column->addWidget(new norrin::SettingsSurface(note));
    column->addStretch(1);

    // The scaffold's back action pops this page from the host.
    norrin::fillWithScrollingPage(this, "Settings", content, column, [this] { host_.pop(this); });

    // Every settings change re-runs `showSettings`, so the switches always mirror the stored
    // values.
    connect(&container_.settingsProvider(), &SettingsNotifier::changed, this,
            &SettingsScreen::showSettings);
    showSettings();
    // Starts the check without waiting for it; when it finishes it sets `deviceAuthentication_`
    // and calls `showSettings` again.
    checkDeviceAuthentication();
}

SettingsScreen::~SettingsScreen() = default;

QCoro::Task<> SettingsScreen::checkDeviceAuthentication() {
    // The page can be deleted while the question is pending, so `self` is checked before any
    // member is touched afterwards.
    QPointer<SettingsScreen> self(this);
    bool supported = false;
    try {
        QCoro::Task<bool> asking = container_.deviceAuthenticator().isDeviceSupported();
        supported = co_await std::move(asking);
    } catch (...) {
        supported = false;
    }
    if (!self) {
        co_return;
    }
    deviceAuthentication_ = supported;
    showSettings();
}

QString SettingsScreen::versionText() {
    // Asked once per run and kept.
    static const QString version = [] {
        const QString fromProgram = QCoreApplication::applicationVersion();
        return fromProgram.isEmpty() ? QStringLiteral(CORVANE_VERSION) : fromProgram;
    }();
    // An empty version shows an ellipsis; otherwise "1.4.0" becomes "v1.4.0". The text is empty
    // only when the application version is empty and the build defines the version as "".
    return version.isEmpty() ? QString::fromUtf8("\u2026") : QStringLiteral("v") + version;
}

// (3, 0) gives "Imported 3 accounts"; (3, 2) gives "Imported 3 accounts, 2 passwords".
QString SettingsScreen::importedMessage(std::size_t accounts, std::size_t logins) {
    QString message = QStringLiteral("Imported %1 accounts").arg(accounts);
    if (logins > 0) {
        message += QStringLiteral(", %1 passwords").arg(logins);
    }
    return message;
}

void SettingsScreen::showSettings() {
    SettingsNotifier& settings = container_.settingsProvider();
    const AppSettings& value = settings.value();
    hideCodes_->setValue(value.hideCodes);
    lockOnBackground_->setValue(value.lockOnBackground);
    lockUnavailable_->setVisible(!deviceAuthentication_);
    // Until the settings are loaded, both switches ignore taps.
    if (value.hydrated) {
        hideCodes_->setOnChanged([&settings](bool on) { settings.setHideCodes(on); });
        // Without device authentication a lock could never be lifted: the switch can only be
        // turned off.
        if (deviceAuthentication_ || value.lockOnBackground) {
            lockOnBackground_->setOnChanged(
                [&settings](bool on) { settings.setLockOnBackground(on); });
        } else {
            lockOnBackground_->setOnChanged({});
        }
    } else {
        hideCodes_->setOnChanged({});
        lockOnBackground_->setOnChanged({});
    }
}

// `setBusy(true, exportLoader_)` clears both rows' taps and shows only the export loader;
// `setBusy(false)` restores the taps and hides both loaders, whatever `loader` is.
void SettingsScreen::setBusy(bool busy, norrin::BirdLoader* loader) {
    busy_ = busy;
    if (busy) {
        exportRow_->setOnTap({});
        importRow_->setOnTap({});
    } else {
        exportRow_->setOnTap([this] { exportVault(); });
        importRow_->setOnTap([this] { importVault(); });
    }
    exportLoader_->setVisible(busy && loader == exportLoader_);
    importLoader_->setVisible(busy && loader == importLoader_);
}

QCoro::Task<> SettingsScreen::exportVault() {
    // Checked again after the passphrase dialog, because another transfer can start, or the page
    // can be deleted, while that dialog is open.
    if (busy_) {
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    VaultTransfer transfer(container_.vaultOwner(), container_.fileDialogs());
    QCoro::Task<std::optional<SecretBytes>> asking = askPassphrase(this, "Encrypt export");
    std::optional<SecretBytes> passphrase = co_await std::move(asking);
    if (!passphrase || !self || busy_) {
        co_return;
    }
    setBusy(true, exportLoader_);
    // The only way busy is cleared when sealing or saving fails: an empty result below returns
    // without calling `setBusy`.
    const ShowFailure failed = [this](const QString& text) {
        setBusy(false);
        host_.showMessage(text);
    };
    QCoro::Task<std::optional<QByteArray>> sealing =
        guarded(this, transfer.sealVault(std::move(*passphrase)), failed);
    std::optional<QByteArray> sealed = co_await std::move(sealing);
    if (!sealed) {
        co_return;
    }
    QCoro::Task<std::optional<std::optional<QString>>> saving =
        guarded(this, transfer.saveExport(std::move(*sealed)), failed);
    // The outer optional is empty on failure. The inner one holds the saved path, and the message
    // appears only when that path exists; busy is cleared in both of those cases.
    const std::optional<std::optional<QString>> path = co_await std::move(saving);
    if (!path) {
        co_return;
    }
    setBusy(false);
    if (*path) {
        host_.showMessage("Encrypted export saved");
    }
}

QCoro::Task<> SettingsScreen::importVault() {
    if (busy_) {
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    VaultTransfer transfer(container_.vaultOwner(), container_.fileDialogs());
    // Busy is not set yet when the file is picked, so a failure here only shows a message.
    QCoro::Task<std::optional<std::optional<PickedFile>>> opening = guarded(
        this, transfer.pickImportFile(), [this](const QString& text) { host_.showMessage(text); });
    std::optional<std::optional<PickedFile>> picked = co_await std::move(opening);
    // Stops when picking failed (outer optional empty) or when no file was chosen (inner optional
    // empty).
    if (!picked || !*picked) {
        co_return;
    }
    QCoro::Task<std::optional<SecretBytes>> asking = askPassphrase(this, "Decrypt import");
    std::optional<SecretBytes> passphrase = co_await std::move(asking);
    // As with export, busy and `self` are checked again because the passphrase dialog may stay
    // open for a while.
    if (!passphrase || !self || busy_) {
        co_return;
    }
    setBusy(true, importLoader_);
    // On failure, busy is cleared and the reason is shown after "Import rejected: ".
    QCoro::Task<std::optional<ImportedCounts>> importing =
        guarded(this, transfer.importVault(std::move((*picked)->bytes), std::move(*passphrase)),
                [this](const QString& text) {
                    setBusy(false);
                    host_.showMessage(QStringLiteral("Import rejected: ") + text);
                });
    const std::optional<ImportedCounts> counts = co_await std::move(importing);
    if (!counts) {
        co_return;
    }
    setBusy(false);
    // Reports the counts the import returned, built by `importedMessage`.
    host_.showMessage(importedMessage(counts->accounts, counts->logins));
}

}  // namespace corvane
