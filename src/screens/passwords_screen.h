#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <vector>

#include "core/login_item.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace norrin {
class SettingsPageScaffold;
}

namespace corvane {

class ProviderContainer;
class ScreenHost;

// The saved-login list: a loader while the logins load, the error's text form when they cannot,
// an empty card with "Add password", or the count and one card per login sorted by lower-cased
// title. Each card opens the editor; its menu copies the username or password (cleared from the
// clipboard after the configured seconds unless something else was copied), edits, or deletes
// after a confirmation.
class PasswordsScreen : public QWidget {
    Q_OBJECT
  public:
    // The menu entries of a login card, by value.
    static constexpr const char* kCopyUser = "copy_user";
    static constexpr const char* kCopyPass = "copy_pass";
    static constexpr const char* kEdit = "edit";
    static constexpr const char* kDelete = "delete";

    // The list over `container`'s logins; pages and messages go through `host` (both outlive
    // the screen).
    PasswordsScreen(ProviderContainer& container, ScreenHost& host, QWidget* parent = nullptr);
    ~PasswordsScreen() override;

    // The logins in the order they are listed: by title compared in lower case.
    static std::vector<LoginItem> sortedForDisplay(std::vector<LoginItem> logins);
    // The text a card shows as its title ("Untitled login" when the title is empty).
    static QString displayTitle(const LoginItem& login);

  private:
    void rebuild();
    QWidget* buildEmptyState();
    QWidget* buildLoginCard(const LoginItem& login);
    void runMenuAction(const LoginItem& login, const QString& value);
    void openEditor(const LoginItem* login);
    void copy(const QString& text, const QString& confirmation);
    QCoro::Task<> confirmDelete(LoginItem login);

    ProviderContainer& container_;
    ScreenHost& host_;
    norrin::SettingsPageScaffold* scaffold_;
    QVBoxLayout* bodyLayout_;
    QWidget* content_ = nullptr;  // what the body shows now, replaced on every change
};

}  // namespace corvane
