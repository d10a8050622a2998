#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth_account.h"
#include "scan_login/scan_login_client.h"
#include "scan_login/scan_login_payload.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class MatchCodePicker;
class ProviderContainer;
class ScreenHost;

// "Edge on Windows": the browser and the platform a user-agent text names, "" for an empty text;
// "Browser" and "this device" when it names none the screen knows.
std::string compactScanUserAgent(std::string_view userAgent);

// The page where the user decides on one browser sign-in request: it loads and checks the
// request's context from the relying party, shows who asks, lets the user pick the account and
// the match code the website shows, asks for device authentication and approves, or rejects.
// It closes with true after an approval, false after a rejection (the user's or a wrong match
// code's) and no result when the user leaves it otherwise.
class ScanLoginApprovalScreen : public QWidget {
    Q_OBJECT
  public:
    // What the page closed with: approved, rejected, or nothing when the user left it.
    using Outcome = std::optional<bool>;
    // What the body shows.
    enum class View { loading, contextFailed, vaultFailed, approval };

    // A page for `payload` over the container's accounts, HTTP clients, sign-in keys, device
    // authentication and clock; closed and messages shown through `host`. It starts loading the
    // request's context at once.
    ScanLoginApprovalScreen(ProviderContainer& container, ScreenHost& host,
                            ScanLoginPayload payload, QWidget* parent = nullptr);
    ~ScanLoginApprovalScreen() override;

    // Pushes an approval page on `host` and completes with what it closed with.
    static QCoro::Task<Outcome> open(ProviderContainer& container, ScreenHost& host,
                                     ScanLoginPayload payload);

    // The body shown now.
    View view() const { return view_; }
    // True while an approval or rejection runs.
    bool isBusy() const { return busy_; }
    // The match code the user picked, if any.
    const std::optional<std::string>& pickedCode() const { return picked_; }
    // The account the approval would use: the single trusted account, or the picked one.
    std::optional<AuthAccount> determinedAccount() const;
    // Runs the approval for the determined account with the picked code (what "Approve sign-in"
    // does); ignored while busy or before an account and a code are chosen.
    void approve();
    // Rejects the request (what "Reject" does); ignored while busy.
    void reject();
    // Closes the page with `outcome` (pops it from its host).
    void closeWith(Outcome outcome);
    // What the page closed with (valid after `closed`).
    const Outcome& outcome() const { return outcome_; }

  signals:
    // The page closed, with `outcome()` set.
    void closed();

  private:
    static QCoro::Task<> loadContext(QPointer<ScanLoginApprovalScreen> self);
    static QCoro::Task<> runApproval(QPointer<ScanLoginApprovalScreen> self, AuthAccount account,
                                     std::string picked);
    static QCoro::Task<> runRejection(QPointer<ScanLoginApprovalScreen> self);
    // True while the page exists and has not begun to close.
    static bool alive(const QPointer<ScanLoginApprovalScreen>& self);
    // The accounts of the vault the party trusts, in vault order.
    std::vector<AuthAccount> trustedAccounts() const;
    // Chooses the body from the context and the account list, and builds it when it changes.
    void refresh();
    void buildApprovalBody();
    void buildAccountArea();
    void updateApproveButton();
    void setBusy(bool busy);
    void showMessage(const QString& text);

    ProviderContainer& container_;
    ScreenHost& host_;  // pops the page, shows its messages
    ScanLoginPayload payload_;
    std::unique_ptr<ScanLoginClient> client_;       // the page's own; closed with it
    std::optional<ScanLoginContext> context_;       // the verified context, once loaded
    bool contextFailed_ = false;                    // the context could not be verified
    bool busy_ = false;                             // an approval or rejection runs
    std::optional<std::string> selectedAccountId_;  // picked in the account chooser
    std::optional<std::string> picked_;             // the picked match code
    std::vector<AuthAccount> shownAccounts_;        // the trusted accounts on screen
    View view_ = View::loading;                     // the body shown
    Outcome outcome_;                               // what the page closed with
    bool closedSent_ = false;                       // `closed` was emitted
    QPointer<QObject> lifetime_;                    // gone as soon as the page starts closing
    QStackedWidget* body_ = nullptr;                // loading, failure card, approval body
    QWidget* loadingPage_ = nullptr;                // the bird loader
    QWidget* failurePage_ = nullptr;                // the failure card
    QLabel* failureText_ = nullptr;                 // the failure card's text
    QWidget* approvalPage_ = nullptr;               // made once the body can be shown
    QVBoxLayout* accountArea_ = nullptr;            // the account card or chooser
    MatchCodePicker* codes_ = nullptr;              // the four match-code tiles
    QPushButton* approveButton_ = nullptr;          // "Approve sign-in"
    QPushButton* rejectButton_ = nullptr;           // "Reject"
};

// The scan dock's road to a sign-in: the camera in sign-in mode, then, when it read a sign-in
// request and `home` still exists, the approval page for it; "Sign-in approved" on `host` when
// that page closes with true and `home` still exists. A cancelled scan ends it silently.
QCoro::Task<> scanToSignIn(ProviderContainer& container, ScreenHost& host, QPointer<QWidget> home);

}  // namespace corvane
