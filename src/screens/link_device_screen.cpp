/*
 * Links two devices through a relay. In show mode, prepareShow checks the device owner where the
 * device supports it, gathers the vault, backup credentials and scan-login keys into a snapshot,
 * seals it with a random six-digit PIN and uploads it. runShow then draws a circle carrying the
 * transfer's id, token and times, and shows the PIN beside it; tick renews the circle once its
 * countdown runs out. In scan mode, a payload from the camera, an image file or importPayload goes
 * to runImport, which asks for the PIN, downloads and opens the snapshot, confirms before touching
 * a non-empty vault, stores everything and deletes the transfer. Each entry point is ignored while
 * busy_ is set. Every coroutine watches lifetime_ through a QPointer so it can tell the page has
 * gone, and refresh rebuilds the visible state from the fields.
 */
#include "screens/link_device_screen.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <span>
#include <utility>

#include "core/clock.h"
#include "core/error_message.h"
#include "device_link/device_link_capture.h"
#include "device_link/device_link_crypto.h"
#include "device_link/device_link_snapshot.h"
#include "enrollment/visual_code_enrollment.h"
#include "norrin_ui/norrin_dialog.h"
#include "norrin_ui/settings_card.h"
#include "norrin_ui/settings_choice_picker.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/theme.h"
#include "platform/device_authenticator.h"
#include "platform/file_dialogs.h"
#include "scan_login/scan_login_exception.h"
#include "scan_login/trusted_relying_party.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/corvane_visual_code.h"
#include "screens/guarded_step.h"
#include "screens/passphrase_dialog.h"
#include "screens/screen_host.h"
#include "state/provider_container.h"
#include "state/scheduler.h"
#include "state/vault_owner.h"
#include "state/vault_transfer.h"

namespace corvane {
namespace {

// Side in pixels of the square stage, the blank disc and the visual code drawn on it.
constexpr int kStageSize = 240;
// Dialog result codes for the accepting buttons; "Cancel" closes with 0 in both dialogs, so each
// dialog only needs its own code to differ from 0.
constexpr int kUnlock = 1;
constexpr int kLink = 1;

// Formats an exception as user text; handed to guarded as its formatter and used directly in
// runShow.
QString humanized(const std::exception& error) {
    return QString::fromStdString(humanizeCorvaneError(error));
}

// A themed label whose object name is set from the Latin-1 `name`.
QLabel* textLabel(const QString& text, double size, int weight, QRgb color, const char* name) {
    QLabel* label = norrin::themedLabel(text, size, weight, color);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The plain white disc with "··" shown before the first circle.
class BlankDisc final : public QWidget {
  public:
    // Sized to the stage so that it covers the stage exactly; refresh hides it once code_ exists.
    explicit BlankDisc(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("blankDisc"));
        setFixedSize(kStageSize, kStageSize);
    }

  protected:
    // Fills the whole widget with a white circle and centres two dots in bold 32-pixel muted text.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(rect()));
        QFont font = painter.font();
        font.setPixelSize(32);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(norrin::colors::kMutedLight));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8("\u00b7\u00b7"));
    }
};

// Overwrites the secrets an opened snapshot holds once it has been stored.
void wipeSnapshot(DeviceLinkSnapshot& snapshot) {
    // Only the secret fields are overwritten; the account and login lists keep their size.
    for (AuthAccount& account : snapshot.accounts) {
        wipeSecret(account.secret);
    }
    for (LoginItem& login : snapshot.logins) {
        wipeSecret(login.password);
    }
    // After this the key list is empty, so any count of keys must be read before the wipe.
    snapshot.scanLoginKeys.clear();  // the seeds wipe themselves
    // The backup is optional; its token is wiped only when one was captured.
    if (snapshot.backup) {
        wipeSecret(snapshot.backup->token);
    }
}

// Opens `dialog` and completes with the result it closes with.
QCoro::Task<int> answerOf(norrin::NorrinDialog* dialog) {
    // The awaiter for `finished` is set up before open(), ahead of any way for the dialog to
    // close.
    auto finished = qCoro(dialog, &norrin::NorrinDialog::finished);
    dialog->open();
    const int result = co_await std::move(finished);
    co_return result;
}

// The PIN dialog: one masked field taking up to six digits. The typed text on "Unlock", none on
// "Cancel" or when dismissed; the field is emptied as the dialog closes.
QCoro::Task<std::optional<SecretBytes>> askPin(QWidget* host) {
    auto* dialog = new norrin::NorrinDialog(host, "Enter the 6-digit PIN", QString());
    dialog->setObjectName("pinDialog");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel("PIN shown on the other phone");
    auto* field = new QLineEdit;
    field->setObjectName("pinField");
    field->setAccessibleName("PIN shown on the other phone");
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet("lineedit-password-character: 8226;");
    // The length cap and the validator still accept partial input such as "123"; runImport checks
    // for exactly six digits.
    field->setMaxLength(6);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhSensitiveData |
                               Qt::ImhNoPredictiveText);
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    dialog->setContent(content);
    dialog->addAction("Cancel", 0);
    dialog->addAction("Unlock", kUnlock, true);
    // Pressing Enter in the field closes the dialog as "Unlock" does.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [dialog] { dialog->done(kUnlock); });

    co_return co_await awaitSecretAnswer(dialog, field, kUnlock);
}

// The confirmation before merging into a vault that holds anything: true only for "Link".
QCoro::Task<bool> confirmLink(QWidget* host) {
    auto* dialog = new norrin::NorrinDialog(
        host, "Replace matching items?",
        "This copies every authenticator account, saved password, and scan-to-sign-in key from "
        "the other phone. Matching items on this phone are replaced. Extra items stay.");
    dialog->setObjectName("linkConfirmDialog");
    dialog->addAction("Cancel", 0);
    dialog->addAction("Link", kLink, true);
    // answerOf opens the dialog; any result other than kLink, dismissal included, makes this
    // false.
    QCoro::Task<int> asking = answerOf(dialog);
    co_return co_await std::move(asking) == kLink;
}

// Downloads the transfer, opens it with the PIN and decodes the snapshot; the PIN and the opened
// bytes are wiped once used.
QCoro::Task<DeviceLinkSnapshot> fetchSnapshot(std::shared_ptr<DeviceLinkApi> api,
                                              DeviceLinkPayload payload, SecretBytes pin) {
    // The envelope is downloaded before the PIN is used, so a failed download throws while the PIN
    // is still only in `pin`.
    Bytes envelope = co_await api->download(payload);
    // The crypto API takes the digits as a std::string, so they are copied out and this
    // coroutine's own buffer is dropped at once.
    std::string pinText(reinterpret_cast<const char*>(pin.data()), pin.size());
    pin = SecretBytes();
    // The crypto wipes its copy of the digits once they are in its key buffer.
    QCoro::Task<Bytes> opening = DeviceLinkCrypto::open(std::move(envelope), std::move(pinText));
    // A wrong PIN or a damaged envelope makes this throw out of fetchSnapshot; no plaintext exists
    // yet at that point.
    Bytes plaintext = co_await std::move(opening);
    // The plaintext is wiped whether decoding succeeds or throws, and the error is rethrown for
    // guarded to report.
    try {
        DeviceLinkSnapshot snapshot = DeviceLinkSnapshot::decode(plaintext);
        wipeSecret(plaintext);
        co_return snapshot;
    } catch (...) {
        wipeSecret(plaintext);
        throw;
    }
}

// Merges the snapshot into `local` and stores everything it carries, then removes the transfer.
QCoro::Task<> storeSnapshot(ProviderContainer& container, std::shared_ptr<DeviceLinkApi> api,
                            OsScanLoginKeyStore keyStore, SecureBackupCredentialStore backupStore,
                            DeviceLinkPayload payload, const DeviceLinkSnapshot& snapshot,
                            VaultContents local) {
    // Order of the stores: the merged vault first, then the keys, then the backup if any;
    // deleteTransfer runs only after all of them succeeded, because any earlier failure throws
    // past it.
    VaultTransfer transfer(container.vaultOwner(), container.fileDialogs());
    QCoro::Task<ImportedCounts> replacing = transfer.replaceVault(snapshot.mergedVault(local));
    co_await std::move(replacing);
    co_await keyStore.importAll(snapshot.scanLoginKeys);
    if (snapshot.backup) {
        co_await backupStore.write(*snapshot.backup);
    }
    co_await api->deleteTransfer(payload);
}

}  // namespace

// The key and backup stores are copied from the container; lifetime_ is a child object whose
// deletion tells running steps that the page is gone.
LinkDeviceScreen::LinkDeviceScreen(ProviderContainer& container, ScreenHost& host,
                                   std::shared_ptr<DeviceLinkApi> api, QWidget* parent)
    : QWidget(parent),
      container_(container),
      host_(host),
      api_(std::move(api)),
      keyStore_(container.scanLoginKeyStore()),
      backupStore_(container.backupCredentialStore()),
      lifetime_(new QObject(this)) {
    setObjectName(QStringLiteral("linkDeviceScreen"));
    const QRgb ink = norrin::colors::kInkLight;
    const QRgb muted = norrin::colors::kMutedLight;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(16);

    column->addWidget(
        new norrin::SettingsSurface(textLabel(QString::fromUtf8(kIntro), 14, 400, muted, "intro")));

    // Starts on mode_; picking a choice goes through setMode, which refreshes the page.
    picker_ = new norrin::SettingsChoicePicker<Mode>(
        {{Mode::show, "Show", "qr_code_scanner"}, {Mode::scan, "Scan", "photo_camera"}}, mode_,
        [this](const Mode& mode) { setMode(mode); });
    picker_->setObjectName("modePicker");
    column->addWidget(picker_);

    // Show card.
    auto* show = new QWidget;
    auto* showColumn = new QVBoxLayout(show);
    showColumn->setContentsMargins(0, 0, 0, 0);
    showColumn->setSpacing(12);
    // Fixed square that holds the blank disc and later the visual code, both as children at its
    // origin.
    stage_ = new QWidget;
    stage_->setObjectName("circleStage");
    stage_->setFixedSize(kStageSize, kStageSize);
    blankDisc_ = new BlankDisc(stage_);
    showColumn->addWidget(stage_, 0, Qt::AlignHCenter);
    pinRow_ = new QWidget;
    pinRow_->setObjectName("pinRow");
    auto* pinLayout = new QHBoxLayout(pinRow_);
    pinLayout->setContentsMargins(0, 0, 0, 0);
    pinLayout->setSpacing(3);
    // Six digit boxes, one for each PIN character; refresh fills them from pin_.
    for (int i = 0; i < 6; ++i) {
        QLabel* box = textLabel({}, 24, 700, ink, "pinDigit");
        box->setWordWrap(false);
        box->setAlignment(Qt::AlignCenter);
        box->setFixedSize(36, 46);
        box->setStyleSheet(
            QStringLiteral("QLabel { background: #F3F0FA; border: 1px solid "
                           "#E9E4F5; border-radius: 10px; }"));
        pinLayout->addWidget(box);
        pinBoxes_.append(box);
    }
    showColumn->addWidget(pinRow_, 0, Qt::AlignHCenter);
    countdown_ = textLabel({}, 13, 500, muted, "countdown");
    countdown_->setAlignment(Qt::AlignCenter);
    showColumn->addWidget(countdown_);
    // The tile's action goes through showCircle, which does nothing while busy_ is set.
    showTile_ = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("qr_code_scanner", "link"), "Create link circle",
        "Shows a 6-digit PIN. The circle is useless without it.", nullptr,
        [this] { showCircle(); });
    showTile_->setObjectName("showTile");
    showColumn->addWidget(new norrin::SettingsCard({showTile_}));
    showCard_ = new norrin::SettingsSurface(show);
    showCard_->setObjectName("showCard");
    column->addWidget(showCard_);

    // Scan card.
    cameraTile_ = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("photo_camera", "camera"), "Scan with camera",
        "Point at the circle on the other Android or Ubuntu Touch phone", nullptr,
        [this] { scanWithCamera(); });
    cameraTile_->setObjectName("cameraTile");
    imageTile_ = new norrin::SettingsListTile(
        norrin::settingsPastelIcon("image", "image"), "Import circle image",
        "Use a screenshot when the camera cannot lock", nullptr, [this] { importImage(); });
    imageTile_->setObjectName("imageTile");
    auto* scan = new norrin::SettingsCard({cameraTile_, imageTile_});
    scan->setObjectName("scanCard");
    scanCard_ = scan;
    column->addWidget(scanCard_);

    messageText_ = textLabel({}, 14, 500, ink, "messageText");
    messageCard_ = new norrin::SettingsSurface(messageText_);
    messageCard_->setObjectName("messageCard");
    column->addWidget(messageCard_);
    column->addStretch(1);

    // The back action pops this screen from the host.
    norrin::fillWithScrollingPage(this, "Link a device", content, column,
                                  [this] { host_.pop(this); });
    // Sets the starting look: blank disc, no PIN row or countdown, message card hidden.
    refresh();
}

// Deleting lifetime_ first nulls every step's QPointer, so steps still pending take their "not
// alive" branches instead of touching this page.
LinkDeviceScreen::~LinkDeviceScreen() {
    delete lifetime_;  // no step applies its result to a page that is going
    lifetime_ = nullptr;
    // Drops the pending tick so it no longer holds a callback into this page.
    ticker_.reset();
    // The transfer behind the circle on screen is deleted in the background; the PIN is then
    // wiped.
    if (current_) {
        removeTransfer(api_, *current_);
    }
    wipeSecret(pin_);
}

LinkDeviceScreen* LinkDeviceScreen::create(ProviderContainer& container, ScreenHost& host) {
    // The container's HTTP client factory is called to get the client for a fresh API object.
    return new LinkDeviceScreen(container, host,
                                std::make_shared<DeviceLinkApi>(container.httpClients()()));
}

// For example (3, 2, 1) gives "Linked 3 accounts, 2 passwords, 1 sign-in keys."
QString LinkDeviceScreen::linkedMessage(std::size_t accounts, std::size_t logins,
                                        std::size_t keys) {
    return QStringLiteral("Linked %1 accounts, %2 passwords, %3 sign-in keys.")
        .arg(accounts)
        .arg(logins)
        .arg(keys);
}

// The PIN currently shown, or an empty string before the first circle.
QString LinkDeviceScreen::pin() const {
    return QString::fromStdString(pin_);
}

// Each setter stores its value and calls refresh, so the page never shows a mix of old and new
// state.
void LinkDeviceScreen::setMode(Mode mode) {
    mode_ = mode;
    refresh();
}

void LinkDeviceScreen::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

void LinkDeviceScreen::setMessage(const QString& text) {
    message_ = text;
    refresh();
}

// Derives every visible part from mode_, code_, pin_, secondsLeft_, busy_ and message_, so it can
// be called at any time and in any order.
void LinkDeviceScreen::refresh() {
    picker_->setValue(mode_);
    showCard_->setVisible(mode_ == Mode::show);
    scanCard_->setVisible(mode_ == Mode::scan);
    blankDisc_->setVisible(code_ == nullptr);
    pinRow_->setVisible(!pin_.empty());
    countdown_->setVisible(!pin_.empty());
    // With pin_ "482913", box 0 shows '4' and box 5 shows '3'; with an empty pin_ all six boxes
    // are blank.
    for (int i = 0; i < pinBoxes_.size(); ++i) {
        pinBoxes_[i]->setText(i < static_cast<int>(pin_.size())
                                  ? QString(QChar::fromLatin1(pin_[static_cast<std::size_t>(i)]))
                                  : QString());
    }
    // Below 1 second the renewal text shows instead of the count; with 5 left it reads "…New
    // circle in 5 s."
    countdown_->setText(secondsLeft_ < 1
                            ? QString::fromUtf8("Creating a new circle\u2026")
                            : QStringLiteral("Read this PIN on the other device. New circle in "
                                             "%1 s.")
                                  .arg(secondsLeft_));
    showTile_->setTitle(code_ == nullptr ? "Create link circle" : "New circle");
    // Busy disables the three tiles; the mode picker stays usable.
    showTile_->setEnabled(!busy_);
    cameraTile_->setEnabled(!busy_);
    imageTile_->setEnabled(!busy_);
    messageText_->setText(message_);
    messageCard_->setVisible(!message_.isEmpty());
}

// Deletes a transfer without waiting for it, for use by the destructor and when a circle is
// replaced.
void LinkDeviceScreen::removeTransfer(std::shared_ptr<DeviceLinkApi> api,
                                      DeviceLinkPayload payload) {
    // The api and payload are parameters of the coroutine lambda, not captures, so they are copied
    // into the coroutine frame and outlive the temporary lambda object.
    [](std::shared_ptr<DeviceLinkApi> api, DeviceLinkPayload payload) -> QCoro::Task<> {
        try {
            co_await api->deleteTransfer(payload);
        } catch (...) {
            // Not reported: the relay drops the transfer at its expiry anyway.
        }
        // Released from the event loop, not from inside the reply that finished.
        QTimer::singleShot(0, [api] {});
    }(std::move(api), std::move(payload));
}

void LinkDeviceScreen::showCircle() {
    if (!busy_) {
        runShow();
    }
}

// The members are copied into locals first, so the code after each co_await reads no member
// through `this`.
QCoro::Task<LinkDeviceScreen::Shown> LinkDeviceScreen::prepareShow() {
    ProviderContainer& container = container_;
    const std::shared_ptr<DeviceLinkApi> api = api_;
    OsScanLoginKeyStore keyStore = keyStore_;
    SecureBackupCredentialStore backupStore = backupStore_;

    DeviceAuthenticator& authenticator = container.deviceAuthenticator();
    // Where the device supports it, a refused check throws ScanLoginException, which runShow shows
    // as a message; otherwise the circle is made without a check.
    if (co_await authenticator.isDeviceSupported()) {
        if (!co_await authenticator.authenticate(QStringLiteral("Show a Corvane link code"))) {
            throw ScanLoginException(kUnlockToShow);
        }
    }
    VaultTransfer transfer(container.vaultOwner(), container.fileDialogs());
    QCoro::Task<VaultContents> reading = transfer.readVault();
    VaultContents contents = co_await std::move(reading);
    std::optional<BackupCredentials> backup = co_await backupStore.read();
    DeviceLinkSnapshot snapshot = co_await captureDeviceLinkSnapshot(
        std::move(contents.accounts), std::move(backup), keyStore, std::move(contents.logins),
        TrustedRelyingParties::shared().rows());
    // Once the snapshot is encoded it is wiped, so from here on only `plaintext` and `pin` hold
    // secrets.
    std::string pin = DeviceLinkCrypto::randomPin();
    Bytes plaintext = snapshot.encode();
    wipeSnapshot(snapshot);
    // Sealing gets its own copy of the PIN; the local copy is kept to be shown on screen.
    QCoro::Task<Bytes> sealing = DeviceLinkCrypto::seal(plaintext, std::string(pin));
    Bytes envelope;
    // If sealing fails, both the plaintext and the PIN are wiped before the error is rethrown.
    try {
        envelope = co_await std::move(sealing);
    } catch (...) {
        wipeSecret(plaintext);
        wipeSecret(pin);
        throw;
    }
    wipeSecret(plaintext);
    // The packet carries 16 random bytes and 32 random bytes, in the order runShow reads back as
    // transfer id and token, issued now and expiring kLifetimeSeconds later.
    const std::int64_t now = epochSeconds(container.clock().now());
    const Bytes packet =
        DeviceLinkPayload::encode(DeviceLinkCrypto::randomBytes(16),
                                  DeviceLinkCrypto::randomBytes(32), now, now + kLifetimeSeconds);
    // The packet is decoded into the same DeviceLinkPayload form that a scan produces.
    DeviceLinkPayload payload = DeviceLinkPayload::decode(packet, container.clock());
    // If the upload fails, nothing is parked on the relay and the PIN is wiped before the error is
    // rethrown.
    try {
        co_await api->upload(std::move(envelope), payload);
    } catch (...) {
        wipeSecret(pin);
        throw;
    }
    co_return Shown{std::move(payload), std::move(pin)};
}

QCoro::Task<> LinkDeviceScreen::runShow() {
    const QPointer<QObject> alive(lifetime_);
    const std::shared_ptr<DeviceLinkApi> api = api_;
    // Busy is set before any await, so a second tap or a tick during preparation is ignored.
    setBusy(true);
    setMessage({});
    // Not `guarded`: a transfer parked after the page went must still be known, to remove it.
    std::optional<Shown> shown;
    QString failure;
    try {
        QCoro::Task<Shown> preparing = prepareShow();
        shown.emplace(co_await std::move(preparing));
    } catch (const std::exception& error) {
        failure = humanized(error);
    }
    // The page went while preparing: the new transfer is removed and its PIN wiped, since no page
    // is left to show them.
    if (!alive) {
        if (shown) {
            removeTransfer(api, shown->payload);
            wipeSecret(shown->pin);
        }
        co_return;
    }
    // On failure the previous circle, PIN and countdown are left as they were, and tick keeps
    // retrying.
    if (!shown) {
        setMessage(failure);
        setBusy(false);
        co_return;
    }
    // The transfer behind the old circle is deleted before current_ is replaced, so only one stays
    // parked on the relay.
    if (current_) {
        removeTransfer(api, *current_);
    }
    current_ = shown->payload;
    wipeSecret(pin_);
    pin_ = std::move(shown->pin);
    const DeviceLinkPayload& payload = *current_;
    // The circle holds only the transfer id, token and times; the PIN travels separately, through
    // the digit boxes.
    const Bytes packet = DeviceLinkPayload::encode(payload.transferId(), payload.token(),
                                                   payload.issuedAt(), payload.expiresAt());
    const QByteArray circle(reinterpret_cast<const char*>(packet.data()),
                            static_cast<qsizetype>(packet.size()));
    // The first success makes the code widget on the stage; later renewals only swap its data.
    if (code_ == nullptr) {
        code_ = new CorvaneVisualCode(circle, kStageSize, stage_);
        code_->show();
    } else {
        code_->setBlob(circle);
    }
    secondsLeft_ = kLifetimeSeconds;
    // busy_ is cleared directly because the refresh below updates the tiles.
    busy_ = false;
    // Starts the per-second countdown and replaces any earlier tick handle.
    ticker_ = container_.scheduler().callAfter(std::chrono::seconds(1), [this] { tick(); });
    refresh();
}

// Reschedules before counting down; after kLifetimeSeconds ticks secondsLeft_ reaches 0 and a
// renewal starts, and while it runs later ticks push the count below 0 with the renewal text still
// showing.
void LinkDeviceScreen::tick() {
    ticker_ = container_.scheduler().callAfter(std::chrono::seconds(1), [this] { tick(); });
    --secondsLeft_;
    refresh();
    if (secondsLeft_ < 1) {
        showCircle();  // ignored while a renewal runs; retried every second after a failure
    }
}

void LinkDeviceScreen::scanWithCamera() {
    if (!busy_) {
        runScan();
    }
}

// Busy is not set while the camera screen is open; it is set only once runImport has a valid PIN.
QCoro::Task<> LinkDeviceScreen::runScan() {
    const QPointer<QObject> alive(lifetime_);
    QCoro::Task<CircularCodeCameraScreen::Outcome> scanning =
        CircularCodeCameraScreen::open(container_, host_, CircularCodeScanMode::deviceLink);
    const CircularCodeCameraScreen::Outcome outcome = co_await std::move(scanning);
    // A cancelled scan, or a scan that found no device-link payload, ends without a message.
    if (!alive || !outcome || !outcome->deviceLink) {
        co_return;
    }
    QCoro::Task<> importing = runImport(*outcome->deviceLink);
    co_await std::move(importing);
}

void LinkDeviceScreen::importImage() {
    if (!busy_) {
        runImageImport();
    }
}

QCoro::Task<> LinkDeviceScreen::runImageImport() {
    const QPointer<QObject> alive(lifetime_);
    const ShowFailure show = [this](const QString& text) { setMessage(text); };
    // The outer optional is empty when guarded stopped the step; the inner one is empty when no
    // file was picked.
    QCoro::Task<std::optional<std::optional<PickedFile>>> picking = guarded(
        alive, container_.fileDialogs().openImageFile("Import circle image"), show, humanized);
    const std::optional<std::optional<PickedFile>> picked = co_await std::move(picking);
    if (!alive || !picked || !*picked) {
        co_return;
    }
    QCoro::Task<std::optional<VisualEnrollResult>> decoding =
        guarded(alive, VisualCodeEnrollment::tryDecodeImage((*picked)->bytes, container_.clock()),
                show, humanized);
    const std::optional<VisualEnrollResult> result = co_await std::move(decoding);
    if (!alive || !result) {
        co_return;
    }
    // An image with a device-link payload goes on to import; otherwise the decoder's message, or
    // kNoCircle, is shown.
    if (result->deviceLink) {
        QCoro::Task<> importing = runImport(*result->deviceLink);
        co_await std::move(importing);
        co_return;
    }
    setMessage(result->message.value_or(QString::fromUtf8(kNoCircle)));
}

// Entry for a payload that arrived from elsewhere, with the same busy check as the tiles.
void LinkDeviceScreen::importPayload(DeviceLinkPayload payload) {
    if (!busy_) {
        runImport(std::move(payload));
    }
}

QCoro::Task<> LinkDeviceScreen::runImport(DeviceLinkPayload payload) {
    const QPointer<QObject> alive(lifetime_);
    const std::shared_ptr<DeviceLinkApi> api = api_;
    const ShowFailure show = [this](const QString& text) { setMessage(text); };
    // The PIN is asked for before the page turns busy; cancelling ends the import silently.
    QCoro::Task<std::optional<SecretBytes>> asking = askPin(window());
    std::optional<SecretBytes> pin = co_await std::move(asking);
    if (!alive || !pin) {
        co_return;
    }
    const std::string_view typed(reinterpret_cast<const char*>(pin->data()), pin->size());
    // Exactly six ASCII digits are required: "12345" or "12a456" shows kPinForm and stops before
    // any download.
    if (typed.size() != 6 || typed.find_first_not_of("0123456789") != std::string_view::npos) {
        setMessage(QString::fromUtf8(kPinForm));
        co_return;
    }
    setBusy(true);
    setMessage({});
    QCoro::Task<std::optional<DeviceLinkSnapshot>> fetching =
        guarded(alive, fetchSnapshot(api, payload, std::move(*pin)), show, humanized);
    pin.reset();
    std::optional<DeviceLinkSnapshot> snapshot = co_await std::move(fetching);
    // The page went during the download: the opened secrets are wiped and nothing is stored.
    if (!alive) {
        if (snapshot) {
            wipeSnapshot(*snapshot);
        }
        co_return;
    }
    // No message is set here; the failure text goes through the `show` callback handed to guarded.
    if (!snapshot) {
        setBusy(false);
        co_return;
    }
    // The lists as they stand once read; a list that could not be read counts as empty (the
    // replacement then keeps the unreadable vault file beside the new one).
    VaultTransfer transfer(container_.vaultOwner(), container_.fileDialogs());
    QCoro::Task<bool> settling = guarded(alive, transfer.awaitLists(), show, humanized);
    const bool settled = co_await std::move(settling);
    if (!alive || !settled) {
        wipeSnapshot(*snapshot);
        if (alive) {
            setBusy(false);
        }
        co_return;
    }
    // A list that has no value stays empty in `local`.
    const VaultOwner& owner = container_.vaultOwner();
    VaultContents local;
    if (owner.accounts().hasValue()) {
        local.accounts = owner.accounts().value();
    }
    if (owner.logins().hasValue()) {
        local.logins = owner.logins().value();
    }
    // The confirmation is asked only when this phone holds accounts or logins; an empty vault is
    // filled without asking.
    if (!local.accounts.empty() || !local.logins.empty()) {
        QCoro::Task<bool> confirming = confirmLink(window());
        const bool confirmed = co_await std::move(confirming);
        if (!alive || !confirmed) {
            wipeSnapshot(*snapshot);
            if (alive) {
                setBusy(false);
            }
            co_return;
        }
    }
    // Counted before storing, because wipeSnapshot clears the key list.
    const std::size_t accounts = snapshot->accounts.size();
    const std::size_t logins = snapshot->logins.size();
    const std::size_t keys = snapshot->scanLoginKeys.size();
    QCoro::Task<bool> storing = guarded(alive,
                                        storeSnapshot(container_, api, keyStore_, backupStore_,
                                                      payload, *snapshot, std::move(local)),
                                        show, humanized);
    const bool stored = co_await std::move(storing);
    // The snapshot is wiped whether storing worked or not.
    wipeSnapshot(*snapshot);
    if (!alive) {
        co_return;
    }
    setBusy(false);
    // When storing fails, the message from `show` stays and no success text replaces it.
    if (stored) {
        setMessage(linkedMessage(accounts, logins, keys));
    }
}

}  // namespace corvane
