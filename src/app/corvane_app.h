#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/app_lifecycle.h"
#include "app/app_window.h"
#include "net/http_client.h"
#include "net/http_client_scope.h"
#include "state/provider_container.h"

namespace corvane {

class AppLock;
class DeepLinkRouter;
class DeepLinkSource;
class ScanLoginPayload;
class HomeScreen;
class NavigatorScreenHost;
class Navigator;
class ScreenHost;
class SnackMessenger;

// The application's root: owns the root scope of the state container and the frame (window,
// navigator with the home route, message area), and receives the lifecycle notices.
class CorvaneApp : public QObject {
    Q_OBJECT
  public:
    // The window's title.
    static constexpr const char* kTitle = "Corvane";

    // Starts reading the vault's accounts in `container` (the key from the secure store, then
    // the file decrypted and parsed on a worker thread), so the read overlaps building and first
    // painting the window; the home screen then shows the result, or the same error, as if it
    // had asked for it itself. Call it right after the application object is made.
    static void startAccountsRead(ProviderContainer& container);
    // Builds the frame around `container`; the window is created hidden (see `show`).
    explicit CorvaneApp(std::unique_ptr<ProviderContainer> container, QObject* parent = nullptr);
    ~CorvaneApp() override;

    // Shows the window at (10, 10), 1280 × 720 logical units where that fits the screen, else as
    // large as fits inside it (see window_geometry.h).
    void show();
    // The root scope of the state container.
    ProviderContainer& container() { return *container_; }
    // The top-level window.
    AppWindow* window() const { return window_; }
    // The root navigator.
    Navigator* navigator() const { return navigator_; }
    // The bottom-of-window message area.
    SnackMessenger* messenger() const { return messenger_; }
    // What the pages opened from the home screen use to push, pop and show messages.
    ScreenHost& screenHost() const;
    // The lifecycle watcher of the window.
    AppLifecycleWatcher* lifecycle() const { return lifecycle_; }
    HomeScreen* home() const { return home_; }
    // The app lock, created on first use (unlocked).
    AppLock& lock();
    // Starts the background hooks of the root state (the autofill sync, with clients set the
    // relying-party directory sync, with a source set the deep links), none awaited; the entry
    // point calls it once the start has settled (see `startSettled`).
    void startHooks();
    // True once the start has settled.
    bool startHasSettled() const { return settled_; }
    // Where the start-up directory sync connects; without clients no sync is started.
    void setDirectoryClients(HttpClientFactory clients) { directoryClients_ = std::move(clients); }
    // Where deep links come from; with a source set, `startHooks` starts handling them. The
    // source must outlive the application.
    void setDeepLinks(DeepLinkSource* source) { deepLinkSource_ = source; }
    // The deep-link handling, once started (nullptr before).
    DeepLinkRouter* deepLinks() const { return deepLinks_; }
    // Brings the window to the front (a later start asked for it).
    void raiseWindow();
    // The running application's root, or nullptr before start and after the window closed.
    static CorvaneApp* instance();

  signals:
    // Every lifecycle notice ("paused", "inactive", "hidden", "resumed") arrives here; the app
    // lock connects to it.
    void lifecycleNotice(corvane::AppLifecycleState state);
    // Sent once, when the account cards (or the empty vault, or the vault's error) have been on
    // screen, or a second after the first frame should that take longer (a keyring waiting for
    // its password): what the cards do not need (the window icon, the hooks) waits until then.
    void startSettled();

  private:
    // Sends `startSettled` unless it went out already.
    void settle();
    // Opens the approval page of a sign-in link and reports how it closed.
    void openApproval(const ScanLoginPayload& payload, std::function<void(bool approved)> closed);

    std::unique_ptr<ProviderContainer> container_;
    QPointer<AppWindow> window_;
    Navigator* navigator_ = nullptr;
    HomeScreen* home_ = nullptr;
    std::unique_ptr<NavigatorScreenHost> screenHost_;  // opens pages on the navigator
    AppLock* lock_ = nullptr;
    SnackMessenger* messenger_ = nullptr;
    AppLifecycleWatcher* lifecycle_ = nullptr;
    bool closing_ = false;
    bool settled_ = false;
    HttpClientFactory directoryClients_;
    DeepLinkSource* deepLinkSource_ = nullptr;
    DeepLinkRouter* deepLinks_ = nullptr;
    // The start-up sync's clients; closed with the application, so a sync still waiting ends.
    std::unique_ptr<HttpClientScope> directoryScope_;
};

// Shows `text` at the bottom of the window after the current frame, for code with no screen at
// hand. Dropped silently when the window is gone or closing.
void showSnack(const QString& text);

// Loads the toolkit's standard translations for the system locale when it is English or
// Hungarian (the supported locales).
void installStandardTranslations();

// Runs the program: creates the Qt application, the root scope and the frame, and runs the event
// loop. `arguments` are the command-line arguments after the program path, as UTF-8.
int runCorvane(const QStringList& arguments);

}  // namespace corvane
