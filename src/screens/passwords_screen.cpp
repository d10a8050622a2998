/*
 * Shows the saved logins as a page whose body is rebuilt whole from the logins provider. The
 * constructor sets up a scaffold with an add button and an empty body, ties the provider's changed
 * signal to rebuild and builds once. rebuild throws away the current content widget and makes a
 * new one for the provider's state: an error label, a loader, or a scrolling list of cards. Card
 * taps and menu entries go through openEditor, which pushes an editor page on the host, and
 * runMenuAction, which also handles clipboard copies and the delete confirmation. The delete
 * confirmation is a coroutine that awaits a dialog before asking the provider to remove the login.
 */
#include "screens/passwords_screen.h"

#include <QCoroSignal>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>

#include "norrin_ui/bird_loader.h"
#include "norrin_ui/content_width.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/norrin_dialog.h"
#include "norrin_ui/round_icon_button.h"
#include "norrin_ui/settings_card.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/theme.h"
#include "platform/clipboard.h"
#include "screens/autofill_setup_card.h"
#include "screens/guarded_step.h"
#include "screens/login_editor_screen.h"
#include "screens/screen_host.h"
#include "state/logins_notifier.h"
#include "state/provider_container.h"
#include "state/settings_notifier.h"

namespace corvane {
namespace {

// The result of the dialog's Delete action. Cancel uses 0.
constexpr int kConfirmDelete = 1;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// How long a copied text stays on the clipboard: the configured seconds; 0 (or less) clears it
// right after the copy, as on the home screen. Waits beyond what a timer can hold are capped.
std::chrono::milliseconds clearDelay(std::int64_t seconds) {
    // The comparison divides kLongest instead of multiplying seconds, so a huge setting cannot
    // overflow. With 30 the result is 30000 ms. With 3,000,000, which is above 2147483 (the int
    // maximum divided by 1000), the result is capped at the int maximum in milliseconds.
    constexpr std::int64_t kLongest = std::numeric_limits<int>::max();
    if (seconds <= 0) {
        return std::chrono::milliseconds(0);
    }
    if (seconds > kLongest / 1000) {
        return std::chrono::milliseconds(kLongest);
    }
    return std::chrono::seconds(seconds);
}

}  // namespace

PasswordsScreen::PasswordsScreen(ProviderContainer& container, ScreenHost& host, QWidget* parent)
    : QWidget(parent), container_(container), host_(host) {
    setObjectName("passwordsScreen");
    QToolButton* add = norrin::roundIconButton("add", "Add password");
    add->setObjectName("addPasswordButton");
    // nullptr opens the editor for a new login.
    connect(add, &QToolButton::clicked, this, [this] { openEditor(nullptr); });

    auto* body = new QWidget;
    bodyLayout_ = new QVBoxLayout(body);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new norrin::SettingsPageScaffold("Passwords", body, {add});
    scaffold_->setOnBack([this] { host_.pop(this); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    // The signal is connected before the first build, and every change replaces the whole body
    // rather than patching cards.
    connect(&container_.loginsProvider(), &LoginsNotifier::changed, this,
            &PasswordsScreen::rebuild);
    rebuild();
}

PasswordsScreen::~PasswordsScreen() = default;

std::vector<LoginItem> PasswordsScreen::sortedForDisplay(std::vector<LoginItem> logins) {
    // stable_sort keeps the provider's order among titles that match after lower-casing, such as
    // "Mail" and "mail". QString's < compares code units, not locale order.
    std::stable_sort(logins.begin(), logins.end(), [](const LoginItem& a, const LoginItem& b) {
        return qs(a.title).toLower() < qs(b.title).toLower();
    });
    return logins;
}

QString PasswordsScreen::displayTitle(const LoginItem& login) {
    return login.title.empty() ? QStringLiteral("Untitled login") : qs(login.title);
}

void PasswordsScreen::rebuild() {
    // The old content is hidden at once but deleted on the event loop. A rebuild that fires while
    // that widget is still handling an event therefore does not destroy it under its own handler.
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // An error takes precedence over a value. A state with neither counts as loading.
    const LoginsNotifier::Value& value = container_.loginsProvider().value();
    if (value.hasError()) {
        auto* error = new QLabel(QString::fromStdString(value.errorText()));
        error->setObjectName("loginsError");
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        content_ = error;
    } else if (!value.hasValue()) {
        auto* holder = new QWidget;
        holder->setObjectName("loginsLoading");
        auto* centre = new QVBoxLayout(holder);
        centre->addWidget(new norrin::BirdLoader(40.0, "Loading"), 0, Qt::AlignCenter);
        content_ = holder;
    } else {
        // The list is a sorted copy, and the provider's value is not reordered.
        const std::vector<LoginItem> logins = sortedForDisplay(value.value());
        auto* scroll = new QScrollArea;
        scroll->setObjectName("loginsList");
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(20, 12, 20, 24);
        column->setSpacing(12);
        // The autofill setup card comes first whether or not there are logins.
        column->addWidget(new AndroidAutofillSetupCard);
        if (logins.empty()) {
            column->addWidget(buildEmptyState());
        } else {
            const auto n = logins.size();
            // For example, 1 gives "1 login" and 3 gives "3 logins". An empty list never reaches
            // this line.
            auto* count = new QLabel(QString::number(n) + (n == 1 ? " login" : " logins"));
            count->setObjectName("loginCount");
            column->addWidget(count);
            for (const LoginItem& login : logins) {
                column->addWidget(buildLoginCard(login));
            }
        }
        column->addStretch(1);
        scroll->setWidget(list);
        norrin::keepContentWidth(scroll, column, 20);
        content_ = scroll;
    }
    // The new content goes into the same body layout, and the scaffold and its add button stay in
    // place.
    bodyLayout_->addWidget(content_);
}

QWidget* PasswordsScreen::buildEmptyState() {
    auto* card = new norrin::SettingsSurface(nullptr, QMargins(22, 22, 22, 22));
    card->setObjectName("emptyLoginsCard");
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(10);
    layout->addWidget(norrin::settingsPastelIcon("key", "passwords"), 0, Qt::AlignHCenter);
    auto* heading = new QLabel("No saved passwords yet");
    heading->setAlignment(Qt::AlignCenter);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* text = new QLabel(
        "Store website and app logins in the same encrypted vault as your authenticator codes.");
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* add = new QPushButton("Add password");
    add->setObjectName("emptyAddPasswordButton");
    connect(add, &QPushButton::clicked, this, [this] { openEditor(nullptr); });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    return card;
}

QWidget* PasswordsScreen::buildLoginCard(const LoginItem& login) {
    auto* menuButton = new QToolButton;
    menuButton->setObjectName("loginMenuButton");
    menuButton->setAccessibleName("More");
    menuButton->setToolTip("More");
    menuButton->setAutoRaise(true);
    menuButton->setIcon(
        norrin::MaterialIcons::icon("more_vert", QColor::fromRgb(norrin::colors::kMutedLight)));
    auto* menu = new QMenu(menuButton);
    struct Entry {
        const char* value;
        const char* icon;
        const char* text;
    };
    // Each entry's value is stored as the action's data and also captured by its lambda. The
    // lambda is what dispatches the action.
    const Entry entries[] = {{kCopyUser, "person", "Copy username"},
                             {kCopyPass, "password", "Copy password"},
                             {kEdit, "edit", "Edit"},
                             {kDelete, "delete", "Delete"}};
    for (const auto& [value, icon, text] : entries) {
        QAction* action = menu->addAction(
            norrin::MaterialIcons::icon(icon, QColor::fromRgba(norrin::colors::kInkLight), 18),
            text);
        action->setData(QString::fromLatin1(value));
        const QString chosen = QString::fromLatin1(value);
        // The login is captured by value, so an action acts on the login as it was when the card
        // was built. Changes come back through a rebuild with fresh cards.
        connect(action, &QAction::triggered, this,
                [this, login, chosen] { runMenuAction(login, chosen); });
    }
    // The menu pops up under the button's lower-left corner, mapped to screen coordinates.
    connect(menuButton, &QToolButton::clicked, menu, [menuButton, menu] {
        menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });

    // The subtitle falls back to the URL when the username is empty. When both are empty the
    // subtitle is empty.
    const QString subtitle = !login.username.empty() ? qs(login.username) : qs(login.url);
    auto* tile = new norrin::SettingsListTile(norrin::settingsPastelIcon("lock", "login"),
                                              displayTitle(login), subtitle, menuButton,
                                              [this, login] { openEditor(&login); });
    tile->setObjectName("loginTile");
    tile->setProperty("loginId", qs(login.id));
    auto* card = new norrin::SettingsCard({tile});
    card->setObjectName("loginCard");
    return card;
}

// Unknown values do nothing.
void PasswordsScreen::runMenuAction(const LoginItem& login, const QString& value) {
    if (value == kCopyUser) {
        copy(qs(login.username), "Username copied");
    } else if (value == kCopyPass) {
        copy(qs(login.password), "Password copied");
    } else if (value == kEdit) {
        openEditor(&login);
    } else if (value == kDelete) {
        confirmDelete(login);
    }
}

void PasswordsScreen::openEditor(const LoginItem* login) {
    // The host receives the new page. nullopt means a new login, otherwise the editor starts from
    // a copy.
    host_.push(new LoginEditorScreen(
        container_, host_, login != nullptr ? std::optional<LoginItem>(*login) : std::nullopt));
}

void PasswordsScreen::copy(const QString& text, const QString& confirmation) {
    // An empty username or password copies nothing and shows no message.
    if (text.isEmpty()) {
        return;
    }
    // The setting is read at each copy, so a changed clear time applies from the next copy.
    const std::int64_t seconds = container_.settingsProvider().value().clipboardClearSeconds;
    container_.clipboard().copySecret(text, clearDelay(seconds));
    host_.showMessage(confirmation);
}

// The login is taken by value because the coroutine outlives its caller. A reference into a card
// could dangle once a rebuild deletes that card.
QCoro::Task<> PasswordsScreen::confirmDelete(LoginItem login) {
    // The QPointer becomes null if the screen is deleted while the dialog is open.
    QPointer<PasswordsScreen> self(this);
    auto* dialog = new norrin::NorrinDialog(
        this, "Delete password?",
        QString::fromUtf8("Remove \u201c") + displayTitle(login) +
            QString::fromUtf8("\u201d from the vault? This cannot be undone."));
    dialog->setObjectName("deletePasswordDialog");
    dialog->addAction("Cancel", 0);
    dialog->addAction("Delete", kConfirmDelete, true);
    // The answer starts as kDismissed, so a close without pressing either action reads as not
    // confirmed.
    auto answer = std::make_shared<int>(norrin::NorrinDialog::kDismissed);
    connect(dialog, &norrin::NorrinDialog::finished, dialog,
            [answer](int result) { *answer = result; });
    auto finished = qCoro(dialog, &norrin::NorrinDialog::finished);
    dialog->open();
    co_await std::move(finished);
    // A deleted screen or any result other than Delete ends the coroutine here.
    if (!self || *answer != kConfirmDelete) {
        co_return;
    }
    // The removal runs under guarded with this screen as context, and any text it reports goes to
    // the host's message line. Nothing is rebuilt here; the list changes only when the provider
    // emits changed.
    QCoro::Task<bool> removing = guarded(this, container_.loginsProvider().remove(login.id),
                                         [this](const QString& text) { host_.showMessage(text); });
    co_await std::move(removing);
}

}  // namespace corvane
