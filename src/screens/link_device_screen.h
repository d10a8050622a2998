#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "device_link/device_link_api.h"
#include "device_link/device_link_payload.h"
#include "scan_login/os_scan_login_key_store.h"
#include "security/cloud_backup.h"
#include "security/secret_bytes.h"

class QLabel;

namespace norrin {
class SettingsListTile;
class SettingsSurface;
template <typename T>
class SettingsChoicePicker;
}  // namespace norrin

namespace corvane {

class CorvaneVisualCode;
class ProviderContainer;
class ScheduledCall;
class ScreenHost;

// The "Link a device" page. Show, on the sending device: after device authentication it seals
// the whole vault with its sign-in keys and backup credentials under a fresh PIN, parks it on the
// relay and shows the circle with the PIN, renewing both every ten minutes. Scan, on the receiving
// device: it reads the circle by camera or from an image, asks for the PIN, fetches and opens the
// snapshot, merges it into the vault (asking first when the vault holds anything) and stores the
// sign-in keys and backup credentials that came with it. Each transfer is removed from the relay
// once it is replaced, imported or the page closes.
class LinkDeviceScreen : public QWidget {
    Q_OBJECT
  public:
    // Which half of the page is shown.
    enum class Mode { show, scan };

    // Seconds a circle lives, and the countdown to its renewal.
    static constexpr int kLifetimeSeconds = 600;
    static constexpr const char* kIntro =
        "Copy this entire Corvane onto another phone or desktop \u2014 every authenticator "
        "account, every saved password, and every scan-to-sign-in key (Form Smith, Postwick, and "
        "anything else Corvane can approve). Works between Android and Ubuntu Touch.";
    static constexpr const char* kUnlockToShow =
        "Unlock with your fingerprint or PIN to show a link code.";
    static constexpr const char* kPinForm = "PIN must be exactly 6 digits";
    static constexpr const char* kNoCircle = "No Link a device circle in that image.";

    // A page over `api` (shared with the relay deletes still running after the page closed); the
    // vault, stores, clock, timers, cameras and dialogs come from `container`, pages and closing
    // go through `host`.
    LinkDeviceScreen(ProviderContainer& container, ScreenHost& host,
                     std::shared_ptr<DeviceLinkApi> api, QWidget* parent = nullptr);
    // Stops the countdown and removes the current transfer from the relay without waiting.
    ~LinkDeviceScreen() override;

    // A page with a relay client at the product's endpoint on a fresh HTTP client.
    static LinkDeviceScreen* create(ProviderContainer& container, ScreenHost& host);

    // "Linked <a> accounts, <l> passwords, <k> sign-in keys."
    static QString linkedMessage(std::size_t accounts, std::size_t logins, std::size_t keys);

    Mode mode() const { return mode_; }
    // Shows the other half; a running show and its renewals go on.
    void setMode(Mode mode);
    // True while a show, a renewal or an import runs.
    bool busy() const { return busy_; }
    // The status text under the mode's card (empty when none).
    const QString& message() const { return message_; }
    // The PIN shown beside the circle (empty before the first circle).
    QString pin() const;
    // Seconds until the next renewal (below 1 while a renewal is due or running).
    int secondsLeft() const { return secondsLeft_; }
    // The transfer parked on the relay now, if any.
    const std::optional<DeviceLinkPayload>& currentPayload() const { return current_; }
    // The circle shown, or nullptr before the first circle.
    CorvaneVisualCode* code() const { return code_; }

    // "Create link circle" / "New circle": shows a new circle (ignored while busy).
    void showCircle();
    // "Scan with camera".
    void scanWithCamera();
    // "Import circle image".
    void importImage();
    // Links the transfer a read circle names: asks for the PIN, then fetches and merges.
    void importPayload(DeviceLinkPayload payload);

  private:
    // What a show parks on the relay and shows.
    struct Shown {
        DeviceLinkPayload payload;
        std::string pin;
    };
    QCoro::Task<> runShow();
    QCoro::Task<> runScan();
    QCoro::Task<> runImageImport();
    QCoro::Task<> runImport(DeviceLinkPayload payload);
    // Device authentication, the snapshot sealed under a new PIN and uploaded as a new transfer.
    QCoro::Task<Shown> prepareShow();
    // Removes `payload`'s transfer on the relay through `api`, which lives until the request has
    // ended (also past the page); the outcome is not reported.
    static void removeTransfer(std::shared_ptr<DeviceLinkApi> api, DeviceLinkPayload payload);
    void tick();
    void setBusy(bool busy);
    void setMessage(const QString& text);
    // Shows the state: mode card, circle or blank disc, PIN, countdown, titles, enabled rows.
    void refresh();

    ProviderContainer& container_;
    ScreenHost& host_;
    std::shared_ptr<DeviceLinkApi> api_;
    OsScanLoginKeyStore keyStore_;
    SecureBackupCredentialStore backupStore_;
    Mode mode_ = Mode::show;
    std::optional<DeviceLinkPayload> current_;
    std::string pin_;  // wiped when replaced and when the page goes
    int secondsLeft_ = 0;
    std::unique_ptr<ScheduledCall> ticker_;
    bool busy_ = false;
    QString message_;

    norrin::SettingsChoicePicker<Mode>* picker_ = nullptr;
    QWidget* showCard_ = nullptr;
    QWidget* scanCard_ = nullptr;
    QWidget* stage_ = nullptr;      // the 240 × 240 area
    QWidget* blankDisc_ = nullptr;  // before the first circle
    CorvaneVisualCode* code_ = nullptr;
    QWidget* pinRow_ = nullptr;
    QList<QLabel*> pinBoxes_;
    QLabel* countdown_ = nullptr;
    norrin::SettingsListTile* showTile_ = nullptr;
    norrin::SettingsListTile* cameraTile_ = nullptr;
    norrin::SettingsListTile* imageTile_ = nullptr;
    norrin::SettingsSurface* messageCard_ = nullptr;
    QLabel* messageText_ = nullptr;
    QObject* lifetime_;  // steps stop touching the page when it goes
};

}  // namespace corvane
