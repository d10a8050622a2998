/*
 * An application-wide event filter that turns key presses into actions on the navigator's current
 * page. It keeps only key presses aimed at widgets of the app window below the navigator and
 * outside any NorrinDialog. While the lock overlay is shown, it swallows every key not aimed at
 * the overlay. Actions find their targets by type and object name, then click real buttons or
 * trigger menu actions so the pages' own handlers run. Returning true consumes the key; false
 * leaves it to its receiver.
 */
#include "app/keyboard_shortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

#include "app/app_lock.h"
#include "app/app_window.h"
#include "app/lock_overlay.h"
#include "app/navigator.h"
#include "norrin_ui/norrin_dialog.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "screens/account_card.h"
#include "screens/home_screen.h"
#include "screens/passwords_screen.h"
#include "screens/vault_list.h"

namespace corvane {
namespace {

// The save buttons of the form pages, by object name.
constexpr const char* kSaveButtons[] = {"saveButton", "saveLoginButton"};

// Starts at the widget itself, so a widget of type T is its own match; nullptr when nothing up the
// parent chain matches.
template <typename T>
T* ancestorOf(QWidget* widget) {
    for (QWidget* node = widget; node != nullptr; node = node->parentWidget()) {
        if (auto* found = qobject_cast<T*>(node)) {
            return found;
        }
    }
    return nullptr;
}

// Only the type is checked, so read-only fields count as text entries too.
bool isTextEntry(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr;
}

// Hidden or disabled buttons are not clicked, and false lets the key continue to its receiver.
bool clickIfEnabled(QAbstractButton* button) {
    if (button == nullptr || !button->isEnabled() || !button->isVisible()) {
        return false;
    }
    button->click();
    return true;
}

// Opens the home list's search and puts the focus in it at once: from Ctrl+F with its text
// selected, so typing replaces it; from typing with the cursor after what was typed.
void openSearch(VaultList* list, bool selectAll) {
    list->openSearch();
    list->searchField()->setFocus(selectAll ? Qt::ShortcutFocusReason : Qt::OtherFocusReason);
    if (!selectAll) {
        // Moves the cursor to the end without selecting, so the next typed character is appended.
        list->searchField()->end(false);
    }
}

}  // namespace

KeyboardShortcuts::KeyboardShortcuts(AppWindow* window, Navigator* navigator, AppLock* lock,
                                     QObject* parent)
    : QObject(parent), window_(window), navigator_(navigator), lock_(lock) {
    // Installed on the application, so it sees events for every object in every window; hence the
    // checks in eventFilter.
    qApp->installEventFilter(this);
}

bool KeyboardShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !window_ || !navigator_) {
        return QObject::eventFilter(watched, event);
    }
    auto* receiver = static_cast<QWidget*>(watched);
    // Keys sent to other top-level windows pass through untouched.
    if (receiver->window() != window_) {
        return QObject::eventFilter(watched, event);
    }
    if (lock_ && lock_->overlayShown()) {
        // Only the overlay itself hears keys while it covers the pages.
        QWidget* overlay = lock_->overlay();
        // Consumes the key unless it is aimed at the overlay or one of its children; a key focused
        // on a page button behind the overlay is dropped.
        return receiver != overlay && !overlay->isAncestorOf(receiver);
    }
    if (ancestorOf<norrin::NorrinDialog>(receiver) != nullptr ||
        !navigator_->isAncestorOf(receiver)) {
        return QObject::eventFilter(watched, event);
    }
    return handle(receiver, static_cast<QKeyEvent*>(event));
}

bool KeyboardShortcuts::handle(QWidget* receiver, QKeyEvent* key) {
    QWidget* page = navigator_->currentPage();
    auto* home = qobject_cast<HomeScreen*>(page);
    // Set only when home shows its list body; in other body states Ctrl+F and type-to-search do
    // nothing.
    VaultList* list =
        home != nullptr && home->bodyState() == QLatin1String("list") ? home->vaultList() : nullptr;
    // Keeps only Ctrl, Alt, Shift and Meta, so the comparisons below mean exactly those
    // combinations; Shift+Escape is not a plain Escape.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() &
        (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);

    // An open search is closed first. With nothing to pop, goBack returns false and Escape reaches
    // its receiver.
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        if (list != nullptr && list->isSearchOpen()) {
            list->clearAndClose();
            return true;
        }
        return goBack(page);
    }
    if (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier) {
        return goBack(page);
    }
    if (key->matches(QKeySequence::Find)) {
        if (list != nullptr) {
            openSearch(list, true);
            return true;
        }
        return false;
    }
    // Ctrl+N acts only on the home and passwords pages, each through its own add button.
    if (key->key() == Qt::Key_N && modifiers == Qt::ControlModifier) {
        if (home != nullptr) {
            return clickIfEnabled(
                home->findChild<QToolButton*>(QStringLiteral("addAccountButton")));
        }
        if (qobject_cast<PasswordsScreen*>(page) != nullptr) {
            return clickIfEnabled(
                page->findChild<QToolButton*>(QStringLiteral("addPasswordButton")));
        }
        return false;
    }
    // A line edit with a selection copies it itself. A line edit without one falls through, so
    // Ctrl+C in an empty-selection field inside an account card copies the code. Plain and rich
    // text editors always keep Copy.
    if (key->matches(QKeySequence::Copy)) {
        auto* field = qobject_cast<QLineEdit*>(receiver);
        if (isTextEntry(receiver) && (field == nullptr || field->hasSelectedText())) {
            return false;  // a text field copies its own selection
        }
        return copyFromFocus(receiver);
    }
    // The first save button found by name decides. The key is consumed even when that button is
    // disabled, because clickIfEnabled's result is ignored.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (modifiers == Qt::NoModifier || modifiers == Qt::KeypadModifier) &&
        qobject_cast<QLineEdit*>(receiver) != nullptr) {
        for (const char* name : kSaveButtons) {
            if (auto* save = page->findChild<QAbstractButton*>(QLatin1String(name))) {
                clickIfEnabled(save);
                return true;
            }
        }
        return false;
    }
    // Typing on the home list starts a search with what was typed.
    const QString text = key->text();
    // Only a single printable, non-space character with no modifier but Shift qualifies. Pressing
    // "g" on the list appends "g" to the search text and focuses the field; the next key then
    // lands in the field itself.
    if (list != nullptr && !isTextEntry(receiver) && (modifiers & ~Qt::ShiftModifier) == 0 &&
        text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace()) {
        QLineEdit* field = list->searchField();
        field->setText(field->text() + text);
        openSearch(list, false);
        return true;
    }
    return false;
}

bool KeyboardShortcuts::goBack(QWidget* page) {
    // With a single page, Escape and Alt+Left are left to their receivers.
    if (!navigator_->canPop()) {
        return false;
    }
    // The page's own back button runs whatever the page does when it is left.
    if (auto* scaffold = page->findChild<norrin::SettingsPageScaffold*>()) {
        if (scaffold->backButton() != nullptr && scaffold->backButton()->isEnabled()) {
            scaffold->backButton()->click();
            return true;
        }
    }
    navigator_->pop();
    return true;
}

bool KeyboardShortcuts::copyFromFocus(QWidget* receiver) {
    // An account card anywhere up the chain wins over any login tile.
    if (auto* card = ancestorOf<AccountCard>(receiver)) {
        card->copyCode();
        return true;
    }
    // Walks up to the nearest tile carrying a loginId property. A tile whose menus hold no
    // copy-password action lets the walk continue upward.
    for (QWidget* node = receiver; node != nullptr; node = node->parentWidget()) {
        if (qobject_cast<norrin::SettingsListTile*>(node) == nullptr ||
            !node->property("loginId").isValid()) {
            continue;
        }
        // The login's own menu entry, so the copy is cleared exactly as from the menu.
        for (QMenu* menu : node->findChildren<QMenu*>()) {
            for (QAction* action : menu->actions()) {
                if (action->data().toString() == QLatin1String(PasswordsScreen::kCopyPass)) {
                    action->trigger();
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace corvane
