#pragma once

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "core/auth_account.h"

namespace norrin {
class SettingsListTile;
}

namespace corvane {

class ProviderContainer;
class ScreenHost;

// The page where an account enters the vault by camera, by image file or by the manual form, or
// where an existing account is edited. Every way ends with an upsert on the accounts state and
// the page closing.
class AddAccountScreen : public QWidget {
    Q_OBJECT
  public:
    // Adds a new account (`editing` empty) or edits `editing`; pages, messages and closing go
    // through `host`.
    explicit AddAccountScreen(ProviderContainer& container, ScreenHost& host,
                              std::optional<AuthAccount> editing = std::nullopt,
                              QWidget* parent = nullptr);
    // Pushes a new add-account page (or the edit page of `editing`) on `host`.
    static AddAccountScreen* open(ProviderContainer& container, ScreenHost& host,
                                  std::optional<AuthAccount> editing = std::nullopt);
    // True while an image is being decoded.
    bool isBusy() const { return busy_; }

  private:
    static QCoro::Task<> scanCamera(QPointer<AddAccountScreen> self);
    static QCoro::Task<> pickImage(QPointer<AddAccountScreen> self);
    static QCoro::Task<> decode(QPointer<AddAccountScreen> self, QByteArray bytes);
    static QCoro::Task<> enroll(QPointer<AddAccountScreen> self, AuthAccount account);
    void saveManual();
    bool validate();
    void setBusy(bool busy);
    void showMessage(const QString& text);
    void close();

    ProviderContainer& container_;
    ScreenHost& host_;                               // pushes the camera page, shows messages
    std::optional<AuthAccount> editing_;             // the edited account, none when adding
    QLineEdit* issuer_ = nullptr;                    // "Issuer"
    QLineEdit* label_ = nullptr;                     // "Account label"
    QLineEdit* secret_ = nullptr;                    // "Base32 recovery secret"
    QLabel* issuerError_ = nullptr;                  // the issuer's validation message
    QLabel* labelError_ = nullptr;                   // the label's validation message
    QLabel* secretError_ = nullptr;                  // the secret's validation message
    TotpAlgorithm algorithm_ = TotpAlgorithm::sha1;  // the chosen algorithm
    std::int64_t digits_ = 6;                        // the chosen digit count
    bool busy_ = false;                              // an image is being decoded
    norrin::SettingsListTile* scanTile_ = nullptr;   // "Scan circular code"
    norrin::SettingsListTile* imageTile_ = nullptr;  // "Choose code image"
    QPushButton* save_ = nullptr;                    // "Save to encrypted vault"
};

}  // namespace corvane
