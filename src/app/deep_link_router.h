#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/auth_account.h"
#include "scan_login/scan_login_payload.h"

namespace corvane {

class DeepLinkSource;
class ProviderContainer;

// Receives the program's deep links: imports enrollment links into the vault, keeps one sign-in
// request pending and opens its approval page as soon as nothing stands in the way (the app
// lock, another approval already on screen). Repeated deliveries of one link do nothing.
class DeepLinkRouter : public QObject {
    Q_OBJECT
  public:
    // Tells the opener's caller how the approval page closed: true when approved.
    using ApprovalClosed = std::function<void(bool approved)>;
    // What the router needs from the application around it.
    struct Hooks {
        std::function<void(const QString&)> showMessage;  // the bottom-of-window message
        std::function<bool()> locked;                     // true while the app lock holds
        // Pushes the approval page for the payload and calls back when it closes (never, when
        // the application goes first).
        std::function<void(const ScanLoginPayload&, ApprovalClosed)> openApproval;
    };

    // Longest link text handled; a longer one is refused before it is parsed.
    static constexpr qsizetype kMaxLinkLength = 4096;

    DeepLinkRouter(ProviderContainer& container, DeepLinkSource& source, Hooks hooks,
                   QObject* parent = nullptr);

    // Handles the start link, then every later link as it comes (errors on the way become
    // messages; nothing is thrown).
    void start();
    // Handles one link; `done` runs once its handling has ended (an import saved or refused).
    void handle(const QString& link, std::function<void()> done = {});
    // Opens the pending sign-in's approval page after the current frame, unless the app is
    // locked, an approval page is already open, or nothing is pending.
    void openPendingSignIn();

    // The sign-in request waiting to be shown.
    const std::optional<ScanLoginPayload>& pendingSignIn() const { return pending_; }
    // True from the moment an approval page is scheduled until it closes.
    bool signInOpen() const { return signInOpen_; }

  private:
    // Adds the account once the accounts have loaded, then says how it went.
    void importWhenLoaded(AuthAccount account, std::function<void()> done);
    // Shows the message for a closed approval page.
    void approvalClosed(bool approved);

    ProviderContainer& container_;
    DeepLinkSource& source_;
    Hooks hooks_;
    std::optional<QString> lastLink_;          // the last link handled, to drop repeats
    std::optional<ScanLoginPayload> pending_;  // the sign-in request waiting to be shown
    bool signInOpen_ = false;                  // an approval page is scheduled or open
};

}  // namespace corvane
