#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;

namespace norrin {
class BirdLoader;
class SettingsAboutHero;
class SettingsListTile;
class SettingsSwitchTile;
}  // namespace norrin

namespace corvane {

class ProviderContainer;
class ScreenHost;

// The settings page: the about header with the program's version, the hide-codes and
// lock-on-background switches (inert until the stored settings are loaded), the doors to the
// other pages, the encrypted export and import of the whole vault, and the security note.
class SettingsScreen : public QWidget {
    Q_OBJECT
  public:
    // The line under the lock switch on a device without device authentication.
    static constexpr const char* kLockUnavailable =
        "Device authentication is not available on this device, so the app cannot lock.";

    // The page over `container`; pages and messages go through `host` (both outlive it).
    SettingsScreen(ProviderContainer& container, ScreenHost& host, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    // "v" and the program's version, asked once per run and kept; "…" until it is known.
    static QString versionText();
    // The message after an import of `accounts` accounts and `logins` logins.
    static QString importedMessage(std::size_t accounts, std::size_t logins);
    // True while an export or import runs (both rows are then inert).
    bool isBusy() const { return busy_; }

  private:
    void showSettings();
    void setBusy(bool busy, norrin::BirdLoader* loader = nullptr);
    QCoro::Task<> exportVault();
    QCoro::Task<> importVault();
    QCoro::Task<> checkDeviceAuthentication();

    ProviderContainer& container_;
    ScreenHost& host_;
    norrin::SettingsAboutHero* hero_;
    norrin::SettingsSwitchTile* hideCodes_;
    norrin::SettingsSwitchTile* lockOnBackground_;
    norrin::SettingsListTile* exportRow_;
    norrin::SettingsListTile* importRow_;
    norrin::BirdLoader* exportLoader_;  // shown while the export runs
    norrin::BirdLoader* importLoader_;  // shown while the import runs
    bool busy_ = false;
    bool deviceAuthentication_ = true;  // until the device says otherwise
    QLabel* lockUnavailable_;           // why the lock switch cannot be turned on
};

}  // namespace corvane
