/*
 * Drives the secure backup settings page: it keeps one `CloudBackupState` (the recovery
 * credentials and the last known server backup) and redraws the status panel, chips and action
 * tiles from it in `refresh`. Each tap starts a coroutine step that asks through dialogs, awaits
 * the credential store, the backup API, file dialogs or vault transfer, and writes the outcome
 * back into `state_`. Every step runs its awaits through `guarded`, which reports failures through
 * `say`. After each await a step checks a `QPointer` to `lifetime_`, so nothing is applied once
 * the page is being destroyed. `busy_` disables the tiles and shows the progress bar while a
 * step's long work runs.
 */
#include "screens/cloud_backup_screen.h"

#include <QCoroSignal>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <utility>

#include "core/user_files.h"
#include "norrin_ui/content_width.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/norrin_dialog.h"
#include "norrin_ui/settings_card.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/theme.h"
#include "platform/clipboard.h"
#include "platform/file_dialogs.h"
#include "screens/guarded_step.h"
#include "screens/passphrase_dialog.h"
#include "screens/screen_host.h"
#include "state/provider_container.h"
#include "state/vault_transfer.h"

namespace corvane {
namespace {

// Colours for a chip with no accent: its text, fill and border.
constexpr QRgb kChipMutedText = 0xFF6B6390;
constexpr QRgb kChipMutedFill = 0xFFF3F0FA;
constexpr QRgb kChipMutedBorder = 0xFFE9E4F5;
// Result codes of the recovery kit dialog; any other result, such as closing it, does nothing.
constexpr int kCopyKit = 1;
constexpr int kSaveFile = 2;
// Result codes of the open-kit dialog; they reuse 1 and 2 because each dialog's codes are read
// only by its own step, and Cancel returns 0.
constexpr int kChooseFile = 1;
constexpr int kPaste = 2;
// The confirm dialog's result for the confirming button; Cancel is 0.
constexpr int kConfirmed = 1;
const QString kPassphraseHint = QStringLiteral("At least 12 characters; never sent to the server");

// A themed label carrying a Latin-1 object name, so parts of the page can be found by name.
QLabel* textLabel(const QString& text, double size, int weight, QRgb color, const char* name) {
    QLabel* label = norrin::themedLabel(text, size, weight, color);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A rounded pill of 12-point bold text: the accent on its 14 % tint with a 35 % border when
// active, muted otherwise.
void styleChip(QLabel* chip, const QString& text, std::optional<QRgb> accent) {
    chip->setText(text);
    // Formats a colour as a CSS rgba() string with the given alpha; the colour's own alpha is
    // ignored.
    auto rgba = [](QRgb color, double alpha) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(qRed(color))
            .arg(qGreen(color))
            .arg(qBlue(color))
            .arg(alpha);
    };
    // With an accent all three parts share its hue at alpha 1.0, 0.14 and 0.35; without one the
    // three fixed muted colours are used fully opaque.
    const QString ink = accent ? rgba(*accent, 1.0) : rgba(kChipMutedText, 1.0);
    const QString fill = accent ? rgba(*accent, 0.14) : rgba(kChipMutedFill, 1.0);
    const QString border = accent ? rgba(*accent, 0.35) : rgba(kChipMutedBorder, 1.0);
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                                       "border-radius: 12px; padding: 4px 10px; }")
                            .arg(ink, fill, border));
    // Records whether the chip is accented, so its state can be read without parsing the style
    // sheet.
    chip->setProperty("active", accent.has_value());
}

// One numbered step of "How it works": a tinted square with an icon, "<n>  <title>" and the
// description.
QWidget* howItWorksStep(const QString& number, const QString& title, const QString& description,
                        QRgb accent, const QString& icon) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* square = new QLabel(norrin::MaterialIcons::glyph(icon));
    square->setFont(norrin::MaterialIcons::font(20));
    square->setAlignment(Qt::AlignCenter);
    square->setFixedSize(36, 36);
    // The glyph takes the accent at full strength and the square's background the same colour at
    // 14 % alpha.
    const QColor tint = QColor::fromRgba(accent);
    square->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,0.14); "
                                         "border-radius: 10px; }")
                              .arg(tint.name())
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue()));
    // Top-aligned, so the icon stays by the title line when the description wraps.
    layout->addWidget(square, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(number + QStringLiteral("  ") + title, 14, 700,
                               norrin::colors::kInkLight, "howItWorksStepTitle"));
    texts->addWidget(
        textLabel(description, 13, 400, norrin::colors::kMutedLight, "howItWorksStepText"));
    layout->addLayout(texts, 1);
    return row;
}

// A dialog with a pastel icon above the title and text; the caller adds the buttons.
norrin::NorrinDialog* iconDialog(QWidget* host, const char* name, const QString& icon,
                                 const QString& key, QRgb accent, const QString& title,
                                 const QString& text, const QString& note = {}) {
    auto* dialog = new norrin::NorrinDialog(host, title, text);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setIcon(norrin::settingsPastelIcon(icon, key, QColor::fromRgba(accent)));
    // An empty note adds no content, leaving only the icon, title and text.
    if (!note.isEmpty()) {
        dialog->setContent(
            textLabel(note, 12, 600, norrin::colors::kMutedLight, "recoveryKitNote"));
    }
    return dialog;
}

// Opens `dialog` and completes with the result it closes with.
QCoro::Task<int> answerOf(norrin::NorrinDialog* dialog) {
    // The awaiter is made before `open()`, so it is already listening when the dialog can first
    // finish.
    auto finished = qCoro(dialog, &norrin::NorrinDialog::finished);
    dialog->open();
    const int result = co_await std::move(finished);
    co_return result;
}

}  // namespace

// Builds the whole page at once, then shows the no-kit state until the first load replaces it.
CloudBackupScreen::CloudBackupScreen(ProviderContainer& container, ScreenHost& host,
                                     std::unique_ptr<CorvaneBackupHttpApi> api, QWidget* parent)
    : QWidget(parent),
      container_(container),
      host_(host),
      api_(std::move(api)),
      store_(container.backupCredentialStore()),
      lifetime_(new QObject(this)) {
    setObjectName(QStringLiteral("cloudBackupScreen"));
    const QRgb ink = norrin::colors::kInkLight;
    const QRgb muted = norrin::colors::kMutedLight;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(16);

    // Status panel.
    auto* status = new QWidget;
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(10);
    // A slot holding only the status badge; `refresh` swaps the badge inside it when the state's
    // icon changes.
    statusIconSlot_ = new QWidget;
    statusIconSlot_->setLayout(new QVBoxLayout);
    statusIconSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    statusColumn->addWidget(statusIconSlot_, 0, Qt::AlignLeft);
    heading_ = textLabel({}, 20, 700, ink, "statusHeading");
    body_ = textLabel({}, 14, 400, muted, "statusBody");
    statusColumn->addWidget(heading_);
    statusColumn->addWidget(body_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    kitChip_ = textLabel({}, 12, 700, kChipMutedText, "kitChip");
    backupChip_ = textLabel({}, 12, 700, kChipMutedText, "backupChip");
    for (QLabel* chip : {kitChip_, backupChip_}) {
        chip->setWordWrap(false);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    statusColumn->addLayout(chips);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("busyProgress"));
    // A 0..0 range makes the bar indeterminate; `refresh` shows it only while `busy_` is set.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    progress_->setAccessibleName(QStringLiteral("Working"));
    statusColumn->addWidget(progress_);
    column->addWidget(new norrin::SettingsSurface(status));

    // How it works.
    auto* how = new QWidget;
    auto* howColumn = new QVBoxLayout(how);
    howColumn->setContentsMargins(0, 0, 0, 0);
    howColumn->setSpacing(12);
    howColumn->addWidget(textLabel("How it works", 16, 700, ink, "howItWorksTitle"));
    howColumn->addWidget(
        textLabel("Recovery takes two secrets you keep, plus an encrypted copy on "
                  "the server. Norrin can see none of them in a usable form.",
                  13, 400, muted, "howItWorksText"));
    howColumn->addWidget(howItWorksStep(
        "1", "Recovery kit",
        "A small file you save offline. A new phone uses it to find your backup. It does not "
        "contain accounts or codes.",
        norrin::colors::kViolet, "key"));
    howColumn->addWidget(howItWorksStep(
        "2", "Passphrase",
        "You choose this when you back up. It locks the vault. It is never stored in the kit and "
        "never sent to the server.",
        norrin::colors::kPink, "password"));
    howColumn->addWidget(howItWorksStep(
        "3", "Encrypted cloud copy",
        "Only ciphertext sits on Norrin servers. Restore needs both the kit and the passphrase. "
        "Nobody at Norrin can open it.",
        norrin::colors::kMint, "cloud_done"));
    column->addWidget(new norrin::SettingsSurface(how));

    // The two cards of actions.
    auto tile = [](const QString& icon, const QString& key, const QString& title,
                   const QString& subtitle, const char* name, std::function<void()> onTap) {
        auto* row = new norrin::SettingsListTile(norrin::settingsPastelIcon(icon, key), title,
                                                 subtitle, nullptr, std::move(onTap));
        row->setObjectName(QString::fromLatin1(name));
        return row;
    };
    // Tiles are kept as members so `refresh` can retitle the kit tile and enable each tile for the
    // current state.
    kitTile_ = tile("vpn_key", "recovery-kit", "Create recovery kit",
                    "Make the file a new phone will need to find your backup", "kitTile",
                    [this] { createOrShowKit(); });
    openTile_ = tile("folder_open", "import-kit", "Open a recovery kit",
                     "Use a saved kit on this device", "openKitTile", [this] { openKit(); });
    backUpTile_ =
        tile("cloud_upload", "upload", "Back up now",
             "Encrypt accounts with a passphrase and upload", "backUpTile", [this] { backUp(); });
    restoreTile_ =
        tile("restore", "restore", "Restore on this device",
             "Needs a recovery kit and your passphrase", "restoreTile", [this] { restore(); });
    column->addWidget(new norrin::SettingsCard({kitTile_, openTile_, backUpTile_, restoreTile_}));
    rotateTile_ = tile("sync", "rotate", "Replace recovery kit",
                       "Old saved copies stop working. Export the new one.", "rotateTile",
                       [this] { replaceKit(); });
    deleteTile_ = tile("delete_outline", "delete", "Delete cloud backup",
                       "Remove the server copy and the kit on this phone", "deleteTile",
                       [this] { deleteBackup(); });
    column->addWidget(new norrin::SettingsCard({rotateTile_, deleteTile_}));

    column->addWidget(new norrin::SettingsSurface(
        textLabel(QString::fromUtf8("Keep the recovery kit and passphrase in two different places. "
                                    "If both are lost, the backup cannot be recovered \u2014 not "
                                    "by you, and not by Norrin."),
                  13, 500, muted, "closingText")));
    column->addStretch(1);

    // Wraps the content in a scrolling page titled "Secure backup" whose back action pops this
    // page from the host.
    norrin::fillWithScrollingPage(this, "Secure backup", content, column,
                                  [this] { host_.pop(this); });
    refresh();
    // Posted with `lifetime_` as context, so the load starts after the constructor returns and is
    // dropped if the page is destroyed before the event loop reaches it.
    QTimer::singleShot(0, lifetime_, [this] { runLoad(); });
}

CloudBackupScreen::~CloudBackupScreen() {
    // Deleting the token nulls every step's `QPointer`, and the null pointer left behind stops
    // `say` from reaching the host.
    delete lifetime_;  // no step applies its result to a page that is going
    lifetime_ = nullptr;
}

// Builds the page with the container's backup API.
CloudBackupScreen* CloudBackupScreen::create(ProviderContainer& container, ScreenHost& host) {
    return new CloudBackupScreen(container, host, container.backupApi());
}

// Shows `text` through the host only while the page is alive.
void CloudBackupScreen::say(const QString& text) {
    if (lifetime_ != nullptr) {
        host_.showMessage(text);
    }
}

// Each change redraws the page, so the progress bar and tile enabling follow `busy_` at once.
void CloudBackupScreen::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

// Picks one of three states: no credentials; credentials without a known backup; or both. A backup
// without credentials still shows the first heading, while the backup chip looks at
// `state_.backup` alone.
void CloudBackupScreen::refresh() {
    const bool kit = state_.credentials.has_value();
    const bool saved = kit && state_.backup.has_value();
    QString icon;
    QRgb accent = 0;
    if (!kit) {
        heading_->setText("Protect this vault");
        body_->setText(
            "Create a recovery kit, then back up. If you lose this phone, another device can "
            "restore your accounts without Norrin ever reading them.");
        icon = "cloud";
        accent = norrin::colors::kSky;
    } else if (!saved) {
        heading_->setText(QString::fromUtf8("Kit ready \u2014 back up next"));
        body_->setText(
            "The recovery kit is on this phone. Choose a passphrase and upload an encrypted copy "
            "so you can recover if this device is lost.");
        icon = "shield";
        accent = norrin::colors::kViolet;
    } else {
        heading_->setText("Your vault is protected");
        body_->setText(
            "An encrypted copy is on the server. A new phone can restore it with your recovery kit "
            "and passphrase.");
        icon = "verified_user";
        accent = norrin::colors::kMint;
    }
    // The badge is rebuilt only when the icon name changes; the old one is deleted before the new
    // one is added, so the slot holds at most one.
    auto* old = statusIconSlot_->findChild<norrin::SettingsPastelIcon*>();
    if (old == nullptr || old->icon() != icon) {
        delete old;
        auto* badge = norrin::settingsPastelIcon(icon, "backup", QColor::fromRgba(accent));
        badge->setObjectName(QStringLiteral("statusIcon"));
        statusIconSlot_->layout()->addWidget(badge);
    }
    // Example: credentials and no backup give a violet "Kit on this phone" chip next to a muted
    // "No backup yet" chip.
    styleChip(kitChip_, kit ? "Kit on this phone" : "No recovery kit",
              kit ? std::optional<QRgb>(norrin::colors::kViolet) : std::nullopt);
    styleChip(backupChip_, state_.backup ? "Encrypted backup saved" : "No backup yet",
              state_.backup ? std::optional<QRgb>(norrin::colors::kMint) : std::nullopt);
    progress_->setVisible(busy_);

    kitTile_->setTitle(kit ? "Save recovery kit" : "Create recovery kit");
    kitTile_->setSubtitle(kit ? "Copy or save a spare. Keep it somewhere safe."
                              : "Make the file a new phone will need to find your backup");
    kitTile_->setEnabled(!busy_);
    openTile_->setEnabled(!busy_);
    // Backing up and deleting need credentials; replacing the kit needs a known backup; opening a
    // kit, restoring and the kit tile need only an idle page.
    backUpTile_->setEnabled(!busy_ && kit);
    restoreTile_->setEnabled(!busy_);
    rotateTile_->setEnabled(!busy_ && state_.backup.has_value());
    deleteTile_->setEnabled(!busy_ && kit);
}

// Loads credentials and backup state once, after construction; an empty result keeps the current
// state. Only `setBusy(false)` redraws, so the page is ready for taps after either outcome.
QCoro::Task<> CloudBackupScreen::runLoad() {
    const QPointer<QObject> alive(lifetime_);
    // Local copies keep the API object and the store usable inside the coroutine frame even if the
    // page is destroyed during an await.
    const std::shared_ptr<CorvaneBackupHttpApi> api = api_;
    SecureBackupCredentialStore store = store_;
    QCoro::Task<std::optional<CloudBackupState>> loading =
        guarded(alive, loadCloudBackup(*api, store), [this](const QString& text) { say(text); });
    std::optional<CloudBackupState> loaded = co_await std::move(loading);
    if (!alive) {
        co_return;
    }
    if (loaded) {
        state_ = std::move(*loaded);
    }
    setBusy(false);
}

// With credentials the tap shows the existing kit again; without them it makes a new one. Taps
// while busy are ignored.
void CloudBackupScreen::createOrShowKit() {
    if (busy_) {
        return;
    }
    if (state_.credentials) {
        runKitDialog();
    } else {
        runCreateKit();
    }
}

// Generates fresh credentials and stores them before `state_` changes, so the page never shows a
// kit the store failed to keep.
QCoro::Task<> CloudBackupScreen::runCreateKit() {
    const QPointer<QObject> alive(lifetime_);
    const std::shared_ptr<CorvaneBackupHttpApi> api = api_;
    SecureBackupCredentialStore store = store_;
    const BackupCredentials created = generateBackupCredentials();
    // A store that cannot keep the kit leaves the page without one and says why.
    QCoro::Task<bool> writing =
        guarded(alive, store.write(created), [this](const QString& text) { say(text); });
    if (!co_await std::move(writing)) {
        co_return;
    }
    state_.credentials = created;
    // Redraws first so the page already shows the kit before the dialog opens over it.
    refresh();
    QCoro::Task<> showing = runKitDialog();
    co_await std::move(showing);
}

// Offers the current kit for copying or saving; without credentials it does nothing.
QCoro::Task<> CloudBackupScreen::runKitDialog() {
    if (!state_.credentials) {
        co_return;
    }
    const QPointer<QObject> alive(lifetime_);
    // The kit text combines the credentials with the API's endpoint, so a new device knows which
    // server holds the backup.
    const QByteArray kit =
        QByteArray::fromStdString(state_.credentials->toRecoveryKit(api_->endpoint()));
    auto* dialog = iconDialog(
        window(), "recoveryKitDialog", "shield", "recovery-kit", norrin::colors::kViolet,
        "Recovery kit ready",
        QString::fromUtf8("Save a spare copy somewhere safe \u2014 a USB drive, a password "
                          "manager, or another device you trust. A new phone needs this file to "
                          "find your backup."),
        "The kit does not contain your accounts or passphrase. Never share it, and never post a "
        "screenshot of it.");
    dialog->addAction("Copy kit", kCopyKit);
    dialog->addAction("Save file", kSaveFile, true);
    QCoro::Task<int> asking = answerOf(dialog);
    const int answer = co_await std::move(asking);
    if (!alive) {
        co_return;
    }
    if (answer == kCopyKit) {
        container_.clipboard().copyText(QString::fromLatin1(kit));
        say("Recovery kit copied");
    } else if (answer == kSaveFile) {
        // Nested result: an empty outer value means the save failed and was reported, and an empty
        // inner value means the user cancelled; either ends the step without a message.
        QCoro::Task<std::optional<std::optional<QString>>> saving =
            guarded(alive,
                    container_.fileDialogs().saveBytes("Save Corvane recovery kit",
                                                       "corvane-recovery-kit.json", {"json"}, kit),
                    [this](const QString& text) { say(text); });
        const std::optional<std::optional<QString>> path = co_await std::move(saving);
        if (!alive || !path || !*path) {
            co_return;
        }
        // Some platform dialogs only name the place; the file is then written here, owner-only.
        if (!QFile::exists(**path)) {
            try {
                // `encodeName` turns the path into local file-system bytes for `std::filesystem`.
                // A write failure is reported through `failureText` and skips the "exported"
                // message.
                writeUserFile(std::filesystem::path(QFile::encodeName(**path).toStdString()),
                              ByteView(reinterpret_cast<const std::uint8_t*>(kit.constData()),
                                       static_cast<std::size_t>(kit.size())));
            } catch (const std::exception& error) {
                say(failureText(error));
                co_return;
            }
        }
        say("Recovery kit exported");
    }
}

void CloudBackupScreen::openKit() {
    if (!busy_) {
        runOpenKit();
    }
}

// Lets the user load a kit from a file or the clipboard, stores it and makes it the page's kit. It
// completes with true only when the kit was both parsed and stored, which `runRestore` relies on
// before it downloads.
QCoro::Task<bool> CloudBackupScreen::runOpenKit() {
    const QPointer<QObject> alive(lifetime_);
    const std::shared_ptr<CorvaneBackupHttpApi> api = api_;
    SecureBackupCredentialStore store = store_;
    auto* choice = iconDialog(window(), "openKitDialog", "folder_open", "import-kit",
                              norrin::colors::kSky, "Open a recovery kit",
                              "Use the file you saved from another Corvane device. You will still "
                              "need the passphrase to restore accounts.");
    choice->addAction("Choose file", kChooseFile, true);
    choice->addAction("Paste from clipboard", kPaste);
    choice->addAction("Cancel", 0);
    QCoro::Task<int> asking = answerOf(choice);
    const int answer = co_await std::move(asking);
    // Cancel (0) and any other way of closing the dialog end the step without a message.
    if (!alive || (answer != kChooseFile && answer != kPaste)) {
        co_return false;
    }
    QString text;
    if (answer == kChooseFile) {
        QCoro::Task<std::optional<std::optional<PickedFile>>> picking = guarded(
            alive,
            container_.fileDialogs().openFileWithBytes("Open Corvane recovery kit", {"json"}),
            [this](const QString& failure) { say(failure); });
        const std::optional<std::optional<PickedFile>> picked = co_await std::move(picking);
        if (!alive || !picked) {
            co_return false;
        }
        // An empty inner value means the file dialog was cancelled; the text then stays empty and
        // the step ends below.
        if (*picked) {
            text = QString::fromUtf8((*picked)->bytes);
        }
    } else {
        text = container_.clipboard().text();
    }
    // Whitespace-only text counts as empty. Only a paste explains the failure, since an empty file
    // choice is usually a cancellation.
    if (text.trimmed().isEmpty()) {
        if (answer == kPaste) {
            say("Clipboard does not contain a recovery kit");
        }
        co_return false;
    }
    std::optional<BackupCredentials> opened;
    try {
        // A text that is not a valid kit throws; the user sees its failure text and the stored kit
        // stays as it was.
        opened = BackupCredentials::fromRecoveryKit(text.toStdString());
    } catch (const std::exception& error) {
        say(failureText(error));
        co_return false;
    }
    QCoro::Task<bool> writing =
        guarded(alive, store.write(*opened), [this](const QString& failure) { say(failure); });
    if (!co_await std::move(writing)) {
        co_return false;
    }
    state_.credentials = *opened;
    refresh();
    say("Recovery kit opened");
    co_return true;
}

void CloudBackupScreen::backUp() {
    if (!busy_ && state_.credentials) {
        runBackUp();
    }
}

// Asks for a passphrase, seals the vault with it and uploads the result as the new server copy.
// `busy_` is set only after the passphrase dialog, so the page stays usable while the user types.
QCoro::Task<> CloudBackupScreen::runBackUp() {
    const QPointer<QObject> alive(lifetime_);
    const std::shared_ptr<CorvaneBackupHttpApi> api = api_;
    SecureBackupCredentialStore store = store_;
    QCoro::Task<std::optional<SecretBytes>> asking =
        askPassphrase(window(), "Encrypt cloud backup", kPassphraseHint);
    std::optional<SecretBytes> passphrase = co_await std::move(asking);
    // Credentials are checked again because other taps can change `state_` while the dialog waits.
    if (!alive || !passphrase || !state_.credentials) {
        co_return;
    }
    setBusy(true);
    VaultTransfer transfer(container_.vaultOwner(), container_.fileDialogs());
    QCoro::Task<std::optional<QByteArray>> sealing = guarded(
        alive, transfer.sealVault(std::move(*passphrase)), [this](const QString& t) { say(t); });
    // Drops the passphrase holder as soon as sealing has taken it, so the secret is not kept in
    // this frame during the upload.
    passphrase.reset();
    const std::optional<QByteArray> sealed = co_await std::move(sealing);
    if (!alive) {
        co_return;
    }
    if (sealed) {
        // The upload carries the known backup's revision, or none for a first upload. Example: a
        // known backup at revision 4 sends 4; with no backup, nothing is sent.
        const std::optional<std::int64_t> revision =
            state_.backup ? std::optional<std::int64_t>(state_.backup->revision) : std::nullopt;
        Bytes bytes(sealed->begin(), sealed->end());
        QCoro::Task<std::optional<BackupEnvelope>> uploading =
            guarded(alive, api->upload(*state_.credentials, std::move(bytes), revision),
                    [this](const QString& t) { say(t); });
        std::optional<BackupEnvelope> stored = co_await std::move(uploading);
        if (!alive) {
            co_return;
        }
        if (stored) {
            state_.backup = std::move(*stored);
            say("Encrypted backup saved");
        }
    }
    // Reached after both success and a reported failure, so tiles come back either way while the
    // page lives.
    setBusy(false);
}

void CloudBackupScreen::restore() {
    if (!busy_) {
        runRestore();
    }
}

// Restores the vault from the server copy. Without a kit it first runs the open-kit step and stops
// unless that stored one.
QCoro::Task<> CloudBackupScreen::runRestore() {
    const QPointer<QObject> alive(lifetime_);
    const std::shared_ptr<CorvaneBackupHttpApi> api = api_;
    SecureBackupCredentialStore store = store_;
    if (!state_.credentials) {
        QCoro::Task<bool> opening = runOpenKit();
        if (!co_await std::move(opening) || !alive) {
            co_return;
        }
    }
    setBusy(true);
    QCoro::Task<std::optional<std::optional<BackupEnvelope>>> downloading =
        guarded(alive, api->download(*state_.credentials), [this](const QString& t) { say(t); });
    // An empty outer value means the download failed and was reported; an empty inner value means
    // the server has no backup for these credentials.
    std::optional<std::optional<BackupEnvelope>> downloaded = co_await std::move(downloading);
    if (!alive) {
        co_return;
    }
    // Cleared before asking for the passphrase, so the page does not look busy while waiting on
    // the user.
    setBusy(false);
    if (!downloaded) {
        co_return;
    }
    if (!*downloaded) {
        say("No backup found for this recovery kit");
        co_return;
    }
    BackupEnvelope envelope = std::move(**downloaded);
    QCoro::Task<std::optional<SecretBytes>> asking =
        askPassphrase(window(), "Decrypt cloud backup", kPassphraseHint);
    std::optional<SecretBytes> passphrase = co_await std::move(asking);
    if (!alive || !passphrase) {
        co_return;
    }
    setBusy(true);
    // Copies the envelope's bytes into a `QByteArray` for `openExport`; the envelope itself is
    // kept to become `state_.backup` after a successful replace.
    QByteArray blob(reinterpret_cast<const char*>(envelope.blob.data()),
                    static_cast<qsizetype>(envelope.blob.size()));
    QCoro::Task<std::optional<VaultContents>> opening =
        guarded(alive, VaultTransfer::openExport(std::move(blob), std::move(*passphrase)),
                [this](const QString& t) { say(t); });
    passphrase.reset();
    std::optional<VaultContents> contents = co_await std::move(opening);
    if (!alive) {
        co_return;
    }
    if (contents) {
        // The counts from the decrypted contents go into the confirmation, e.g. 3 accounts and 0
        // logins read "3 account(s) and 0 password(s)".
        const std::size_t accounts = contents->accounts.size();
        const std::size_t logins = contents->logins.size();
        QCoro::Task<bool> asking = confirm(
            "Replace vault",
            QStringLiteral("This will permanently replace every local account and password with "
                           "%1 account(s) and %2 password(s) from the backup.")
                .arg(accounts)
                .arg(logins),
            "Replace local vault?");
        const bool yes = co_await std::move(asking);
        if (!alive) {
            co_return;
        }
        if (yes) {
            VaultTransfer transfer(container_.vaultOwner(), container_.fileDialogs());
            QCoro::Task<std::optional<ImportedCounts>> replacing =
                guarded(alive, transfer.replaceVault(std::move(*contents)),
                        [this](const QString& t) { say(t); });
            const std::optional<ImportedCounts> replaced = co_await std::move(replacing);
            if (!alive) {
                co_return;
            }
            if (replaced) {
                // The restored copy becomes the known backup, so the status panel shows a saved
                // backup after the `setBusy(false)` redraw below.
                state_.backup = std::move(envelope);
                QString message = QStringLiteral("Restored %1 accounts").arg(replaced->accounts);
                // Passwords are named only when some were restored: 3 accounts and 0 logins read
                // "Restored 3 accounts", with 2 logins "Restored 3 accounts, 2 passwords".
                if (replaced->logins != 0) {
                    message += QStringLiteral(", %1 passwords").arg(replaced->logins);
                }
                say(message);
            }
        }
    }
    setBusy(false);
}

void CloudBackupScreen::replaceKit() {
    if (!busy_ && state_.credentials && state_.backup) {
        runReplaceKit();
    }
}

// Asks for confirmation, rotates the backup token and then shows the new kit, so the user can
// export it while the page is still busy.
QCoro::Task<> CloudBackupScreen::runReplaceKit() {
    const QPointer<QObject> alive(lifetime_);
    const std::shared_ptr<CorvaneBackupHttpApi> api = api_;
    SecureBackupCredentialStore store = store_;
    QCoro::Task<bool> asking = confirm("Rotate token",
                                       "All previously exported recovery kits will stop working "
                                       "immediately. Export the new kit before leaving this page.",
                                       "Rotate backup token?");
    // Credentials and backup are checked again after the confirmation because the page state can
    // change while it is open.
    if (!co_await std::move(asking) || !alive || !state_.credentials || !state_.backup) {
        co_return;
    }
    setBusy(true);
    QCoro::Task<std::optional<CloudBackupState>> rotating =
        guarded(alive, rotateBackupToken(*api, store, *state_.credentials, *state_.backup),
                [this](const QString& t) { say(t); });
    std::optional<CloudBackupState> rotated = co_await std::move(rotating);
    if (!alive) {
        co_return;
    }
    if (rotated) {
        // The rotated state replaces both credentials and backup; the page is redrawn before the
        // kit dialog so it shows the new state underneath.
        state_ = std::move(*rotated);
        refresh();
        QCoro::Task<> showing = runKitDialog();
        co_await std::move(showing);
        if (!alive) {
            co_return;
        }
    }
    setBusy(false);
}

void CloudBackupScreen::deleteBackup() {
    if (!busy_ && state_.credentials) {
        runDelete();
    }
}

// Removes the server copy, when one is known, and then the local credentials, asking first with
// wording that fits which of the two will go.
QCoro::Task<> CloudBackupScreen::runDelete() {
    const QPointer<QObject> alive(lifetime_);
    const std::shared_ptr<CorvaneBackupHttpApi> api = api_;
    SecureBackupCredentialStore store = store_;
    // Snapshot taken before the dialog, so the wording and the deletion act on the same backup
    // even if `state_` changes meanwhile.
    const std::optional<BackupEnvelope> known = state_.backup;
    QCoro::Task<bool> asking =
        known ? confirm("Delete permanently",
                        "This permanently deletes the only server copy. This cannot be undone.",
                        "Delete cloud backup?")
              : confirm("Remove kit", "This removes the locally stored recovery credentials.",
                        "Remove recovery kit?");
    if (!co_await std::move(asking) || !alive || !state_.credentials) {
        co_return;
    }
    setBusy(true);
    // The server copy is deleted at the known revision before the store is cleared; if that call
    // throws, the clear is not reached and the local kit stays.
    auto removing = [](CorvaneBackupHttpApi& api, SecureBackupCredentialStore& store,
                       BackupCredentials credentials,
                       std::optional<BackupEnvelope> backup) -> QCoro::Task<> {
        if (backup) {
            co_await api.deleteBackup(credentials, backup->revision);
        }
        co_await store.clear();
    };
    QCoro::Task<bool> deleting = guarded(alive, removing(*api, store, *state_.credentials, known),
                                         [this](const QString& t) { say(t); });
    const bool done = co_await std::move(deleting);
    if (!alive) {
        co_return;
    }
    if (done) {
        // Clearing the whole state returns the page to its no-kit view when `setBusy(false)`
        // redraws.
        state_ = {};
        say("Cloud backup and local recovery credentials removed");
    }
    setBusy(false);
}

// Opens a two-button dialog and completes with true only for the confirming button; Cancel or any
// other close gives false.
QCoro::Task<bool> CloudBackupScreen::confirm(QString confirmLabel, QString body, QString title) {
    auto* dialog = new norrin::NorrinDialog(window(), title, body);
    dialog->setObjectName(QStringLiteral("backupConfirmDialog"));
    dialog->addAction("Cancel", 0);
    dialog->addAction(confirmLabel, kConfirmed, true);
    QCoro::Task<int> asking = answerOf(dialog);
    co_return co_await std::move(asking) == kConfirmed;
}

}  // namespace corvane
