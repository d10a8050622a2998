// Gallery pictures of the passwords, login editor and settings pages, over a real vault in a
// temporary folder, an in-memory secure store and fake clipboard and file dialogs.
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "app/window_geometry.h"
#include "core/vault_contents.h"
#include "gallery.h"
#include "gallery_window.h"
#include "norrin_ui/settings_list_tile.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_device_authenticator.h"
#include "platform/fakes/fake_file_dialogs.h"
#include "screens/login_editor_screen.h"
#include "screens/passwords_screen.h"
#include "screens/screen_host.h"
#include "screens/settings_screen.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/accounts_notifier.h"
#include "state/logins_notifier.h"
#include "state/provider_container.h"
#include "state/settings_notifier.h"

namespace corvane::gallery {
namespace {

// Every sample login shares the same password, and fields not set here keep LoginItem's defaults.
LoginItem sampleLogin(const char* id, const char* title, const char* username, const char* url) {
    LoginItem login;
    login.id = id;
    login.title = title;
    login.username = username;
    login.password = "correct-horse-battery";
    login.url = url;
    return login;
}

// Only the id, issuer, label and secret are set, so the algorithm, digits and period keep
// AuthAccount's defaults.
AuthAccount sampleAccount(const char* id, const char* issuer) {
    AuthAccount account;
    account.id = id;
    account.issuer = issuer;
    account.label = "alice@example.com";
    account.secret = "JBFHX9CSUMMI2IFV";
    return account;
}

// Accounts come first, then logins; l2 has no username, l3 has no URL and l4 has nothing but its
// id, so the list shows rows with missing parts.
VaultContents sampleVault() {
    return VaultContents{
        {sampleAccount("a1", "GitHub"), sampleAccount("a2", "Mailbox"),
         sampleAccount("a3", "Bank")},
        {sampleLogin("l1", "GitHub", "alice", "https://github.com"),
         sampleLogin("l2", "bank portal", "", "https://bank.example"),
         sampleLogin("l3", "Forum", "alice_forum", ""), sampleLogin("l4", "", "", "")}};
}

QWidget* passwordsPage(const VaultContents& contents) {
    // The board is returned to the caller, which deletes it once the picture is taken; the screen
    // is pushed onto the board.
    auto* window = new GalleryWindow(contents);
    window->push(new PasswordsScreen(window->container(), *window));
    return window;
}

// With `existing`, the editor opens on the first sample login (l1, GitHub); otherwise it receives
// nullopt and starts empty. The second sampleVault() call builds contents equal to the board's
// vault.
QWidget* editorPage(bool existing) {
    auto* window = new GalleryWindow(sampleVault());
    std::optional<LoginItem> login;
    if (existing) {
        login = sampleVault().logins.front();
    }
    window->push(new LoginEditorScreen(window->container(), *window, login));
    return window;
}

QWidget* settingsPage() {
    auto* window = new GalleryWindow(sampleVault());
    window->push(new SettingsScreen(window->container(), *window));
    return window;
}

// Opens the delete confirmation of the first login.
void openDeleteDialog(QWidget* page) {
    // findChild returns a single menu button, and the function returns quietly when there is none,
    // as with an empty vault.
    auto* menuButton = page->findChild<QToolButton*>("loginMenuButton");
    if (menuButton == nullptr) {
        return;
    }
    // Every action in that button's menu whose data equals PasswordsScreen::kDelete is triggered.
    for (QAction* action : menuButton->findChild<QMenu*>()->actions()) {
        if (action->data().toString() == PasswordsScreen::kDelete) {
            action->trigger();
        }
    }
}

// Opens the passphrase dialog of the export and types a passphrase.
void openPassphraseDialog(QWidget* page) {
    if (auto* row = page->findChild<norrin::SettingsListTile*>("exportRow")) {
        row->click();
    }
    // Events are processed so the dialog opened by the click exists before its field is looked up;
    // the field is found only if the dialog sits under `page`.
    QApplication::processEvents();
    if (auto* field = page->findChild<QLineEdit*>("passphraseField")) {
        field->setText("correct horse battery");
    }
}

// Shows a generated password in clear.
void generatePassword(QWidget* page) {
    if (auto* button = page->findChild<QToolButton*>("generatePasswordButton")) {
        button->click();
    }
}

}  // namespace

// The same builders are pictured at several sizes, including window_geometry::kMinimum; the
// settings pages are taller so the whole list fits.
QList<GalleryPage> screenPages() {
    return {
        {"passwords", QSize(480, 820), [] { return passwordsPage(sampleVault()); }, {}, {}},
        {"passwords_empty", QSize(480, 820), [] { return passwordsPage(VaultContents{}); }, {}, {}},
        {"passwords_delete_dialog",
         QSize(480, 820),
         [] { return passwordsPage(sampleVault()); },
         openDeleteDialog,
         {}},
        {"login_editor_new",
         QSize(480, 820),
         [] { return editorPage(false); },
         generatePassword,
         {}},
        {"login_editor_edit", QSize(480, 820), [] { return editorPage(true); }, {}, {}},
        {"settings", QSize(480, 1240), settingsPage, {}, {}},
        {"passwords_1920", QSize(1920, 900), [] { return passwordsPage(sampleVault()); }, {}, {}},
        {"passwords_minimum",
         window_geometry::kMinimum,
         [] { return passwordsPage(sampleVault()); },
         {},
         {}},
        {"settings_1920", QSize(1920, 1240), settingsPage, {}, {}},
        {"settings_minimum", window_geometry::kMinimum, settingsPage, {}, {}},
        {"settings_passphrase_dialog", QSize(480, 820), settingsPage, openPassphraseDialog, {}},
    };
}

}  // namespace corvane::gallery
