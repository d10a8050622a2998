/*
 * Builds the add or edit password page: a card of five fields, with a show/hide toggle and a
 * generator beside the password, and a save button, all in a scroll area under a page scaffold
 * whose back action pops the page. The constructor fills the fields from the login being edited or
 * from a default LoginItem, and the page title and save label depend on which one it got. Saving
 * reads and checks the fields, builds a LoginItem and awaits the logins provider's upsert through
 * guarded. The saving flag disables the button and makes a second save return at once.
 */
#include "screens/login_editor_screen.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <string>

#include "core/password_generator.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/settings_card.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/theme.h"
#include "screens/guarded_step.h"
#include "screens/screen_host.h"
#include "state/logins_notifier.h"
#include "state/provider_container.h"

namespace corvane {
namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// One field of the card: its label above the editor (and any buttons beside it).
QWidget* fieldRow(const QString& label, QWidget* editor, const QList<QWidget*>& buttons = {}) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(4);
    auto* caption = new QLabel(label);
    // The buddy sends the caption's mnemonic and focus to the editor it labels.
    caption->setBuddy(editor);
    column->addWidget(caption);
    auto* line = new QHBoxLayout;
    // Stretch factor 1 gives the editor all spare width, so any buttons keep their natural size at
    // the right.
    line->addWidget(editor, 1);
    for (QWidget* button : buttons) {
        line->addWidget(button);
    }
    column->addLayout(line);
    return row;
}

// A frameless single-line editor filled with `text`; the object name lets the field be found by
// name, and the accessible name gives assistive tools the label.
QLineEdit* lineEdit(const char* name, const QString& label, const std::string& text) {
    auto* edit = new QLineEdit(qs(text));
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    edit->setFrame(false);
    return edit;
}

// Icons are tinted with the muted light ink colour so that all toolbar glyphs match.
QIcon inkIcon(const QString& name) {
    return norrin::MaterialIcons::icon(name, QColor::fromRgb(norrin::colors::kMutedLight));
}

}  // namespace

LoginEditorScreen::LoginEditorScreen(ProviderContainer& container, ScreenHost& host,
                                     std::optional<LoginItem> existing, QWidget* parent)
    : QWidget(parent), container_(container), host_(host), existing_(std::move(existing)) {
    setObjectName("loginEditorScreen");
    // A new login starts from a default-constructed LoginItem, so each field shows that item's
    // default values.
    const LoginItem start = existing_.value_or(LoginItem{});

    title_ = lineEdit("titleField", "Title", start.title);
    title_->setPlaceholderText("e.g. GitHub");
    username_ = lineEdit("usernameField", "Username", start.username);
    username_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    password_ = lineEdit("passwordField", "Password", start.password);
    // Masked with bullets.
    password_->setStyleSheet("lineedit-password-character: 8226;");
    url_ = lineEdit("urlField", "Website (optional)", start.url);
    url_->setPlaceholderText("https://example.com");
    url_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                              Qt::ImhNoPredictiveText);
    note_ = new QPlainTextEdit(qs(start.note));
    note_->setTabChangesFocus(true);  // Tab leaves the note instead of typing a tab
    note_->setObjectName("noteField");
    note_->setAccessibleName("Note (optional)");
    note_->setFrameShape(QFrame::NoFrame);
    // The note grows between two and four lines; with a line spacing of 20 pixels that is 52 to 92
    // pixels.
    const int line = QFontMetrics(note_->font()).lineSpacing();
    note_->setMinimumHeight(2 * line + 12);
    note_->setMaximumHeight(4 * line + 12);

    visibility_ = new QToolButton;
    visibility_->setObjectName("passwordVisibilityButton");
    visibility_->setAutoRaise(true);
    connect(visibility_, &QToolButton::clicked, this,
            [this] { setPasswordHidden(!passwordHidden_); });
    generate_ = new QToolButton;
    generate_->setObjectName("generatePasswordButton");
    generate_->setAutoRaise(true);
    generate_->setToolTip("Generate");
    generate_->setAccessibleName("Generate");
    generate_->setIcon(inkIcon("casino"));  // a die
    connect(generate_, &QToolButton::clicked, this, &LoginEditorScreen::generate);
    // This call must come after visibility_ is created, because it sets that button's tooltip,
    // name and icon.
    setPasswordHidden(true);

    auto* card = new norrin::SettingsCard;
    card->addRow(fieldRow("Title", title_));
    card->addRow(fieldRow("Username", username_));
    card->addRow(fieldRow("Password", password_, {visibility_, generate_}));
    card->addRow(fieldRow("Website (optional)", url_));
    card->addRow(fieldRow("Note (optional)", note_));

    // The label and the page title below depend on whether an existing login was given.
    saveButton_ = new QPushButton(existing_ ? "Save changes" : "Save password");
    saveButton_->setObjectName("saveLoginButton");
    // As the default button, it can be triggered by Enter on the page.
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(16);
    column->addWidget(card);
    column->addWidget(saveButton_);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto* scaffold =
        new norrin::SettingsPageScaffold(existing_ ? "Edit password" : "Add password", scroll);
    scaffold->setOnBack([this] { host_.pop(this); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
}

LoginEditorScreen::~LoginEditorScreen() {
    // The fields held secrets: leave nothing behind in their buffers' owners.
    password_->clear();
}

void LoginEditorScreen::setPasswordHidden(bool hidden) {
    passwordHidden_ = hidden;
    password_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // No suggestions or smart punctuation while the password is hidden.
    password_->setInputMethodHints(hidden ? (Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                             Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText)
                                          : (Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText));
    visibility_->setToolTip(hidden ? "Show" : "Hide");
    visibility_->setAccessibleName(hidden ? "Show" : "Hide");
    visibility_->setIcon(inkIcon(hidden ? "visibility" : "visibility_off"));
}

void LoginEditorScreen::generate() {
    // A generated password replaces whatever was typed, and it is unmasked so the user can see
    // what was made.
    password_->setText(QString::fromStdString(generatePassword()));
    setPasswordHidden(false);
}

void LoginEditorScreen::setSaving(bool saving) {
    saving_ = saving;
    saveButton_->setEnabled(!saving);
}

QCoro::Task<> LoginEditorScreen::save() {
    // A click that lands while a save is still awaited returns here, so the same item is not
    // upserted twice.
    if (saving_) {
        co_return;
    }
    // Title and username are trimmed, but the password is kept as typed, so leading and trailing
    // spaces stay part of it.
    const std::string title = title_->text().trimmed().toStdString();
    const std::string username = username_->text().trimmed().toStdString();
    const std::string password = password_->text().toStdString();  // exactly as typed
    // For example, a title of "  " and an empty username both trim to empty, so the user sees this
    // message and no save starts.
    if (title.empty() && username.empty()) {
        host_.showMessage("Add a title or username");
        co_return;
    }
    if (password.empty()) {
        host_.showMessage("Password is required");
        co_return;
    }
    setSaving(true);
    LoginItem item;
    // Keeping the edited login's id makes the upsert replace that entry, while a new login gets a
    // fresh id.
    item.id = existing_ ? existing_->id : LoginItem::newId();
    // For example, an empty title with username "ann" stores "ann" as the title.
    item.title = title.empty() ? username : title;
    item.username = username;
    item.password = password;
    item.url = url_->text().trimmed().toStdString();
    item.note = note_->toPlainText().trimmed().toStdString();

    QCoro::Task<bool> storing =
        guarded(this, container_.loginsProvider().upsert(item), [this](const QString& text) {
            setSaving(false);
            host_.showMessage(text);
        });
    // Only a true result closes the page; on false the editor stays open with its fields intact.
    if (co_await std::move(storing)) {
        setSaving(false);
        host_.pop(this);
    }
}

}  // namespace corvane
