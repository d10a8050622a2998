/*
 * Routes the program's incoming link texts. Each link is length-checked, compared with the last
 * one handled, then parsed as either a sign-in request or an account import. A sign-in request is
 * kept in `pending_` and its approval page is opened after the current frame through the hooks. An
 * import waits until the accounts provider has stopped loading, then upserts the account. `start`
 * subscribes to the source only once the initial link's handling has ended, and every failure ends
 * as a message through `showMessage`.
 */
#include "app/deep_link_router.h"

#include <QPointer>
#include <QTimer>
#include <exception>
#include <utility>

#include "core/corvane_payload.h"
#include "core/deep_link_uri.h"
#include "core/error.h"
#include "core/error_message.h"
#include "platform/deep_link_source.h"
#include "state/accounts_notifier.h"
#include "state/notifier.h"
#include "state/provider_container.h"

namespace corvane {
namespace {

// The text form of the failure being handled.
QString currentErrorText() {
    // Rethrows the exception in flight, so it is only usable inside a catch block; a
    // std::exception gives its text form, anything else gives "Unknown error".
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromStdString(errorTextForm(error));
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Saves the account, then reports the outcome through `report` (the message to show).
QCoro::Task<> saveAccount(AccountsNotifier* accounts, AuthAccount account,
                          std::function<void(const QString&)> report) {
    // Copied before `account` is moved into the save, so the success message can still name the
    // issuer.
    const QString issuer = QString::fromStdString(account.issuer);
    QString outcome;
    try {
        // Both starting and awaiting the save sit inside the try, so a failure from either becomes
        // the rejection message.
        QCoro::Task<> saving = accounts->upsert(std::move(account));
        co_await std::move(saving);
        outcome = "Imported " + issuer + " securely";
    } catch (...) {
        outcome = "Corvane import rejected: " + currentErrorText();
    }
    // Runs once on either path, after the try, so the caller always hears an outcome.
    report(outcome);
}

}  // namespace

DeepLinkRouter::DeepLinkRouter(ProviderContainer& container, DeepLinkSource& source, Hooks hooks,
                               QObject* parent)
    : QObject(parent), container_(container), source_(source), hooks_(std::move(hooks)) {}

void DeepLinkRouter::start() {
    // Connects first, then drains the links queued before the connection; on the single UI thread
    // no link can slip between the two steps.
    const auto subscribe = [this] {
        connect(&source_, &DeepLinkSource::linkReceived, this,
                [this](const QString& link) { handle(link); });
        // Links handed over before anyone listened (the program was still starting).
        for (const QString& link : source_.takeWaiting()) {
            handle(link);
        }
    };
    // With an initial link, subscribing is passed as its `done`, so queued and later links are
    // picked up only after that first link has been saved or refused.
    if (const auto& initial = source_.initialLink()) {
        handle(*initial, subscribe);
    } else {
        subscribe();
    }
}

void DeepLinkRouter::handle(const QString& link, std::function<void()> done) {
    // Captures `done` by reference; the import path moves `done` away at the end, so `finish` is
    // never called after that move.
    const auto finish = [&done] {
        if (done) {
            done();
        }
    };
    if (link.size() > kMaxLinkLength) {
        // Never parsed, never remembered: a link this long is no link the program makes.
        hooks_.showMessage(
            "Corvane import rejected: " +
            QString::fromStdString(FormatError("Invalid Corvane import link").textForm()));
        finish();
        return;
    }
    // Only the immediately previous link is remembered: A, A drops the second; A, B, A handles the
    // third again. Because `lastLink_` is set before parsing, a rejected link delivered twice
    // shows its message once.
    if (lastLink_ == link) {
        finish();
        return;
    }
    lastLink_ = link;
    const std::string text = link.toStdString();
    const std::optional<DeepLinkUri> uri = DeepLinkUri::tryParse(text);
    // Text that is not a URI skips this branch and falls through to the import path, whose parse
    // runs inside the try.
    if (uri && ScanLoginPayload::isSignInDeepLink(*uri)) {
        try {
            // A newer sign-in request replaces any pending one that has not been opened yet.
            pending_ = ScanLoginPayload::decodeDeepLink(*uri, container_.clock());
        } catch (...) {
            hooks_.showMessage("Sign-in link rejected: " + currentErrorText());
            finish();
            return;
        }
        // This may do nothing while locked or while another approval is open; the request then
        // stays in `pending_`. `done` runs now, not when the page closes.
        openPendingSignIn();
        finish();
        return;
    }
    AuthAccount account;
    try {
        account = CorvanePayload::decodeDeepLink(DeepLinkUri::parse(text), container_.clock());
    } catch (...) {
        hooks_.showMessage("Corvane import rejected: " + currentErrorText());
        finish();
        return;
    }
    importWhenLoaded(std::move(account), std::move(done));
}

void DeepLinkRouter::importWhenLoaded(AuthAccount account, std::function<void()> done) {
    AccountsNotifier* accounts = &container_.accountsProvider();
    whenReady(
        accounts, this, [accounts] { return !accounts->value().isLoading(); },
        [this, accounts, account = std::move(account), done = std::move(done)]() mutable {
            // The save resumes after an await, so the router may be gone by then; in that case
            // neither the message nor `done` runs.
            const QPointer<DeepLinkRouter> self(this);
            saveAccount(accounts, std::move(account),
                        [self, done = std::move(done)](const QString& outcome) {
                            if (!self) {
                                return;
                            }
                            self->hooks_.showMessage(outcome);
                            if (done) {
                                done();
                            }
                        });
        });
}

void DeepLinkRouter::openPendingSignIn() {
    // The payload is moved out and `pending_` reset before scheduling, so a second call before the
    // timer fires finds `signInOpen_` set and nothing pending.
    if (hooks_.locked() || signInOpen_ || !pending_) {
        return;
    }
    ScanLoginPayload payload = std::move(*pending_);
    pending_.reset();
    signInOpen_ = true;
    // After the current frame, and only while the router (and so the application) still stands.
    QTimer::singleShot(0, this, [this, payload = std::move(payload)] {
        // The approval page can close after the router is destroyed; the guard then drops the
        // callback.
        const QPointer<DeepLinkRouter> self(this);
        hooks_.openApproval(payload, [self](bool approved) {
            if (self) {
                self->approvalClosed(approved);
            }
        });
    });
}

void DeepLinkRouter::approvalClosed(bool approved) {
    // Cleared on both outcomes. A request that arrived meanwhile stays in `pending_` until
    // `openPendingSignIn` is called again.
    signInOpen_ = false;
    // A desktop program cannot hand the user back to the calling browser; it says so instead.
    if (approved) {
        hooks_.showMessage("Sign-in approved. Return to the browser to finish.");
    }
}

}  // namespace corvane
