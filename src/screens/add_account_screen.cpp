/*
 * Builds the page that adds an account, or edits one when `editing` is given. When adding, two
 * tiles start a camera scan or an image pick; below them sits a form of issuer, label and secret
 * fields with algorithm and digit pickers and a save button. Every path ends in enroll(), which
 * upserts the account through the accounts provider, sends any failure to the host's message, and
 * closes the page only when the upsert reports true. The coroutines are static and take a QPointer
 * so they can check, after each await, whether the page still exists. busy_ is set only while an
 * image is decoded; it disables the tiles and the save button, and scanCamera and pickImage refuse
 * to start while it is set.
 */
#include "screens/add_account_screen.h"

#include <QDateTime>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValidator>
#include <chrono>
#include <cstdio>

#include "core/error.h"
#include "core/text.h"
#include "core/totp.h"
#include "enrollment/visual_code_enrollment.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/settings_card.h"
#include "norrin_ui/settings_choice_picker.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/theme.h"
#include "platform/file_dialogs.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/guarded_step.h"
#include "screens/screen_host.h"
#include "state/accounts_notifier.h"
#include "state/provider_container.h"

namespace corvane {
namespace {

// Shows every character in capitals as it is typed or pasted; the cursor stays where it was.
class CapitalsValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // Rewrites the case of the whole input and always answers Acceptable, so typing or pasting is
    // never blocked, only capitalised.
    State validate(QString& input, int& /*position*/) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// The trailing 22-pixel chevron, in the muted colour, that both list tiles show.
QLabel* chevron() {
    auto* label = new QLabel;
    label->setPixmap(norrin::MaterialIcons::icon("chevron_right",
                                                 QColor::fromRgba(norrin::colors::kMutedLight), 22)
                         .pixmap(22, 22));
    return label;
}

// A hidden label in a fixed red under a field; validate() fills it and shows it while the field is
// empty.
QLabel* fieldError(QWidget* parent) {
    auto* label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    label->setPalette(palette);
    label->setFont(norrin::NorrinTheme::font(12, 500));
    label->hide();
    return label;
}

// Adds a caption and its field to `layout`. The caption is the field's buddy, and its text is also
// the field's accessible name and placeholder.
QLineEdit* textField(const QString& label, const QString& text, QVBoxLayout* layout,
                     QWidget* parent) {
    auto* caption = new QLabel(label, parent);
    caption->setFont(norrin::NorrinTheme::font(13, 600));
    auto* field = new QLineEdit(text, parent);
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    return field;
}

// "<name> is required" when `value` is empty after trimming, else nothing.
std::optional<QString> required(const QString& value, const QString& name) {
    // Trimming makes a value of only spaces count as missing.
    if (value.trimmed().isEmpty()) {
        return name + " is required";
    }
    return std::nullopt;
}

// Lower-case hexadecimal of the current time in microseconds since the Unix epoch.
std::string timeBasedId(const Clock& clock) {
    const auto micros = clock.now().time_since_epoch().count();
    char text[32];
    // A 64-bit value needs at most 16 hex digits, so the 32-byte buffer always fits. For example,
    // a count of 1000000 gives "f4240".
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(micros));
    return text;
}

}  // namespace

// When editing, algorithm_ and digits_ are seeded from the account before the pickers are built,
// so the pickers open on its values. The scan and image tiles exist only when adding, which is why
// setBusy() checks scanTile_ first.
AddAccountScreen::AddAccountScreen(ProviderContainer& container, ScreenHost& host,
                                   std::optional<AuthAccount> editing, QWidget* parent)
    : QWidget(parent), container_(container), host_(host), editing_(std::move(editing)) {
    setObjectName("addAccountScreen");
    if (editing_) {
        algorithm_ = editing_->algorithm;
        digits_ = editing_->digits;
    }
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(18, 8, 18, 24);
    column->setSpacing(12);

    if (!editing_) {
        // The tile callbacks hand this guarded pointer to static coroutines, which test it before
        // touching the page.
        QPointer<AddAccountScreen> self(this);
        scanTile_ = new norrin::SettingsListTile(
            norrin::settingsPastelIcon("photo_camera", "camera"), "Scan circular code",
            "Auto-captures when a circular code is in view", chevron(),
            [self] { scanCamera(self); });
        scanTile_->setObjectName("scanTile");
        imageTile_ = new norrin::SettingsListTile(norrin::settingsPastelIcon("image", "image"),
                                                  "Choose code image",
                                                  "Postwick / Chirply MFA circular enrollment code",
                                                  chevron(), [self] { pickImage(self); });
        imageTile_->setObjectName("imageTile");
        column->addWidget(new norrin::SettingsCard({scanTile_, imageTile_}));
    }

    auto* heading = new QLabel("Manual recovery entry", body);
    heading->setFont(norrin::NorrinTheme::font(16, 700));
    column->addWidget(heading);

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(6);
    issuer_ = textField("Issuer", editing_ ? QString::fromStdString(editing_->issuer) : QString(),
                        formLayout, form);
    issuer_->setObjectName("issuerField");
    issuerError_ = fieldError(form);
    formLayout->addWidget(issuerError_);
    label_ =
        textField("Account label", editing_ ? QString::fromStdString(editing_->label) : QString(),
                  formLayout, form);
    label_->setObjectName("labelField");
    labelError_ = fieldError(form);
    formLayout->addWidget(labelError_);
    secret_ = textField("Base32 recovery secret",
                        editing_ ? QString::fromStdString(editing_->secret) : QString(), formLayout,
                        form);
    secret_->setObjectName("secretField");
    secret_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                 Qt::ImhUppercaseOnly | Qt::ImhSensitiveData);
    secret_->setValidator(new CapitalsValidator(secret_));
    secretError_ = fieldError(form);
    formLayout->addWidget(secretError_);

    auto* algorithms = new norrin::SettingsChoicePicker<TotpAlgorithm>(
        {{TotpAlgorithm::sha1, "SHA1", "key"},
         {TotpAlgorithm::sha256, "SHA256", "verified_user"},
         {TotpAlgorithm::sha512, "SHA512", "shield"}},
        algorithm_, {}, form);
    algorithms->setObjectName("algorithmPicker");
    QObject::connect(algorithms, &norrin::SettingsChoicePickerBase::choiceTapped, this,
                     [this, algorithms](int index) {
                         // The picker reports a position, and this table maps it back in the same
                         // order as the picker's entries; any other index is ignored.
                         static const TotpAlgorithm values[] = {
                             TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512};
                         if (index >= 0 && index < 3) {
                             algorithm_ = values[index];
                             // The new choice is written back into the picker so it shows what was
                             // tapped.
                             algorithms->setValue(algorithm_);
                         }
                     });
    formLayout->addWidget(algorithms);
    auto* digits = new norrin::SettingsChoicePicker<std::int64_t>(
        {{6, "6 digits", "pin"}, {8, "8 digits", "password"}}, digits_, {}, form);
    digits->setObjectName("digitsPicker");
    QObject::connect(digits, &norrin::SettingsChoicePickerBase::choiceTapped, this,
                     [this, digits](int index) {
                         if (index == 0 || index == 1) {
                             // Position 0 is the "6 digits" entry and position 1 is "8 digits".
                             digits_ = index == 0 ? 6 : 8;
                             digits->setValue(digits_);
                         }
                     });
    formLayout->addWidget(digits);
    save_ = new QPushButton(norrin::MaterialIcons::icon("lock", Qt::white, 20),
                            "Save to encrypted vault", form);
    save_->setObjectName("saveButton");
    save_->setMinimumHeight(48);
    connect(save_, &QPushButton::clicked, this, [this] { saveManual(); });
    formLayout->addSpacing(6);
    formLayout->addWidget(save_);
    column->addWidget(new norrin::SettingsSurface(form));
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    auto* scaffold =
        new norrin::SettingsPageScaffold(editing_ ? "Edit account" : "Add account", scroll);
    // Back pops this page from the host, the same way a successful enrollment closes it.
    scaffold->setOnBack([this] { close(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
}

AddAccountScreen* AddAccountScreen::open(ProviderContainer& container, ScreenHost& host,
                                         std::optional<AuthAccount> editing) {
    // The page is built without a parent and handed to the host's page stack; the same pointer is
    // returned.
    auto* screen = new AddAccountScreen(container, host, std::move(editing));
    host.push(screen);
    return screen;
}

bool AddAccountScreen::validate() {
    bool ok = true;
    // Each field is paired with its error label and the name used in the message.
    const std::pair<QLineEdit*, std::pair<QLabel*, QString>> fields[] = {
        {issuer_, {issuerError_, "Issuer"}},
        {label_, {labelError_, "Label"}},
        {secret_, {secretError_, "Secret"}}};
    // Every field is checked even after one fails, so all missing fields show their message at
    // once. For example, an empty issuer, label "x" and secret "  " show the issuer and secret
    // errors and return false.
    for (const auto& [field, error] : fields) {
        const std::optional<QString> message = required(field->text(), error.second);
        // An empty text and a hidden label clear any message left from an earlier attempt.
        error.first->setText(message.value_or(QString()));
        error.first->setVisible(message.has_value());
        ok = ok && !message;
    }
    return ok;
}

void AddAccountScreen::saveManual() {
    if (!validate()) {
        return;
    }
    try {
        // normalizeSecret may throw CorvaneError; the catch below shows its text and leaves the
        // form as it was.
        std::string secret = Totp::normalizeSecret(secret_->text().toStdString());
        AuthAccount account;
        // An edited account keeps its id, so the upsert replaces it; a new one gets a fresh
        // time-based id.
        account.id = editing_ ? editing_->id : timeBasedId(container_.clock());
        account.issuer = issuer_->text().trimmed().toStdString();
        account.label = label_->text().trimmed().toStdString();
        account.secret = std::move(secret);
        account.algorithm = algorithm_;
        account.digits = digits_;
        // The form has no period field: an edit keeps the account's period, and a new account uses
        // 30.
        account.period = editing_ ? editing_->period : 30;
        enroll(QPointer<AddAccountScreen>(this), std::move(account));
    } catch (const CorvaneError& error) {
        showMessage(QString::fromStdString(error.textForm()));
    }
}

// Shared end of every path. guarded() runs the upsert with the page as its context and turns a
// failure into a message. The page is closed only when the awaited result is true, so after a
// failure the user stays on the form.
QCoro::Task<> AddAccountScreen::enroll(QPointer<AddAccountScreen> self, AuthAccount account) {
    if (!self) {
        co_return;
    }
    AddAccountScreen* page = self.data();
    QCoro::Task<bool> upserting =
        guarded(page, page->container_.accountsProvider().upsert(std::move(account)),
                [page](const QString& text) { page->showMessage(text); });
    if (co_await std::move(upserting)) {
        page->close();
    }
}

QCoro::Task<> AddAccountScreen::scanCamera(QPointer<AddAccountScreen> self) {
    // Nothing starts while an image is being decoded.
    if (!self || self->busy_) {
        co_return;
    }
    auto scanning = CircularCodeCameraScreen::open(self->container_, self->host_,
                                                   CircularCodeScanMode::enrollment);
    CircularCodeCameraScreen::Outcome outcome = co_await std::move(scanning);
    // The camera page may end without an outcome, or with one that carries no account; the page
    // itself may also be gone by the time it returns. Each case ends quietly.
    if (!self || !outcome || !outcome->account) {
        co_return;
    }
    auto enrolling = enroll(self, *outcome->account);
    co_await std::move(enrolling);
}

QCoro::Task<> AddAccountScreen::pickImage(QPointer<AddAccountScreen> self) {
    if (!self || self->busy_) {
        co_return;
    }
    AddAccountScreen* page = self.data();
    // The result is optional at two levels; if either level is empty, for example when no file is
    // picked or guarded reports a failure, nothing is decoded.
    QCoro::Task<std::optional<std::optional<PickedFile>>> picking =
        guarded(page, page->container_.fileDialogs().openImageFile("Choose code image"),
                [page](const QString& text) { page->showMessage(text); });
    std::optional<std::optional<PickedFile>> picked = co_await std::move(picking);
    if (!picked || !*picked) {
        co_return;
    }
    auto decoding = decode(self, std::move((*picked)->bytes));
    co_await std::move(decoding);
}

// Called only from pickImage after it has checked `self`, so the page is used directly at the
// start. busy_ stays set through both the decode and the enroll that follows.
QCoro::Task<> AddAccountScreen::decode(QPointer<AddAccountScreen> self, QByteArray bytes) {
    AddAccountScreen* page = self.data();
    page->setBusy(true);
    QCoro::Task<std::optional<AuthAccount>> decoding =
        guarded(page, VisualCodeEnrollment::decodeImage(std::move(bytes), page->container_.clock()),
                [page](const QString& text) { page->showMessage(text); });
    std::optional<AuthAccount> account = co_await std::move(decoding);
    if (account) {
        auto enrolling = enroll(self, *account);
        co_await std::move(enrolling);
    }
    // The page may have closed during the enroll, and it always has if the enroll succeeded, so
    // busy_ is cleared only when the page still exists.
    if (self) {
        self->setBusy(false);
    }
}

void AddAccountScreen::setBusy(bool busy) {
    busy_ = busy;
    // imageTile_ is made together with scanTile_, so checking one covers both. The save button
    // exists in both modes.
    if (scanTile_) {
        scanTile_->setEnabled(!busy);
        imageTile_->setEnabled(!busy);
    }
    save_->setEnabled(!busy);
}

void AddAccountScreen::showMessage(const QString& text) {
    host_.showMessage(text);
}

void AddAccountScreen::close() {
    host_.pop(this);
}

}  // namespace corvane
