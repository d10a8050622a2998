#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "security/backup.h"
#include "security/cloud_backup.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace norrin {
class SettingsListTile;
}  // namespace norrin

namespace corvane {

class ProviderContainer;
class ScreenHost;

// The "Secure backup" page: makes, shows and opens the recovery kit, uploads a passphrase-sealed
// copy of the vault, restores it over the local vault, replaces the kit's token and deletes the
// backup. Each visit loads afresh from the secure store and the service; messages go through the
// host and none is shown once the page is gone.
class CloudBackupScreen : public QWidget {
    Q_OBJECT
  public:
    // A page over `api` (owned, one per visit); credentials from the container's secure store,
    // the vault through the container's vault owner, messages and closing through `host`.
    CloudBackupScreen(ProviderContainer& container, ScreenHost& host,
                      std::unique_ptr<CorvaneBackupHttpApi> api, QWidget* parent = nullptr);
    ~CloudBackupScreen() override;

    // A page with the container's API at the product's endpoint.
    static CloudBackupScreen* create(ProviderContainer& container, ScreenHost& host);

    // True while loading or while an action runs.
    bool busy() const { return busy_; }
    // The kit on this device, if any.
    const std::optional<BackupCredentials>& credentials() const { return state_.credentials; }
    // The backup last known for those credentials, if any.
    const std::optional<BackupEnvelope>& backup() const { return state_.backup; }

    // The first tile: creates a kit when there is none, then shows the kit dialog.
    void createOrShowKit();
    // "Open a recovery kit".
    void openKit();
    // "Back up now".
    void backUp();
    // "Restore on this device".
    void restore();
    // "Replace recovery kit".
    void replaceKit();
    // "Delete cloud backup".
    void deleteBackup();

  private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runCreateKit();
    QCoro::Task<> runKitDialog();
    QCoro::Task<bool> runOpenKit();
    QCoro::Task<> runBackUp();
    QCoro::Task<> runRestore();
    QCoro::Task<> runReplaceKit();
    QCoro::Task<> runDelete();
    // Asks with "Cancel" and a filled `confirmLabel` button; true only for that button.
    QCoro::Task<bool> confirm(QString confirmLabel, QString body, QString title);
    // Shows `text` unless the page is going.
    void say(const QString& text);
    void setBusy(bool busy);
    // Shows the state: status panel, chips and the tiles' enabled states.
    void refresh();

    ProviderContainer& container_;
    ScreenHost& host_;
    std::shared_ptr<CorvaneBackupHttpApi> api_;  // each step holds it until it ends
    SecureBackupCredentialStore store_;
    CloudBackupState state_;
    bool busy_ = true;

    QWidget* statusIconSlot_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* body_ = nullptr;
    QLabel* kitChip_ = nullptr;
    QLabel* backupChip_ = nullptr;
    QProgressBar* progress_ = nullptr;
    norrin::SettingsListTile* kitTile_ = nullptr;
    norrin::SettingsListTile* openTile_ = nullptr;
    norrin::SettingsListTile* backUpTile_ = nullptr;
    norrin::SettingsListTile* restoreTile_ = nullptr;
    norrin::SettingsListTile* rotateTile_ = nullptr;
    norrin::SettingsListTile* deleteTile_ = nullptr;
    QObject* lifetime_;  // steps stop touching the page when it goes
};

}  // namespace corvane
