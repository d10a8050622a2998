#pragma once

#include <QCoroTask>
#include <QWidget>
#include <optional>

#include "core/login_item.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace corvane {

class ProviderContainer;
class ScreenHost;

// Adds one login or edits an existing one: title, username, password (hidden until shown, with
// a generator), website and note. Saving refuses a login without title and username or without
// a password, stores the password exactly as typed, uses the username as the title when the
// title is empty, and closes the page once the vault is written.
class LoginEditorScreen : public QWidget {
    Q_OBJECT
  public:
    // An editor for `existing`, or for a new login when there is none; pages and messages go
    // through `host` (both it and `container` outlive the screen).
    LoginEditorScreen(ProviderContainer& container, ScreenHost& host,
                      std::optional<LoginItem> existing, QWidget* parent = nullptr);
    ~LoginEditorScreen() override;

    // True while the password is masked.
    bool isPasswordHidden() const { return passwordHidden_; }
    // True while a save is running.
    bool isSaving() const { return saving_; }

  private:
    void setPasswordHidden(bool hidden);
    void generate();
    void setSaving(bool saving);
    QCoro::Task<> save();

    ProviderContainer& container_;
    ScreenHost& host_;
    std::optional<LoginItem> existing_;  // the login being edited, none for a new one
    QLineEdit* title_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLineEdit* url_;
    QPlainTextEdit* note_;
    QToolButton* visibility_;  // show / hide the password
    QToolButton* generate_;    // fills in a generated password
    QPushButton* saveButton_;
    bool passwordHidden_ = true;
    bool saving_ = false;
};

}  // namespace corvane
