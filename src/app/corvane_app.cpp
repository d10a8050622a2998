#include "app/corvane_app.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include "app/app_lock.h"
#include "app/app_window.h"
#include "app/deep_link_router.h"
#include "app/font_configuration_warmup.h"
#include "app/keyboard_shortcuts.h"
#include "app/navigator.h"
#include "app/navigator_screen_host.h"
#include "app/snack_messenger.h"
#include "app/window_geometry.h"
#include "deployment/app_identity.h"
#include "net/network_module.h"
#ifdef CORVANE_STARTUP_REPORT
#include "app/startup_report.h"
#endif
#include "norrin_ui/app_icon.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/theme.h"
#include "platform/deep_link_source.h"
#include "platform/linux/desktop_reduce_motion.h"
#include "platform/linux/single_instance.h"
#include "platform/qt/qt_file_dialogs.h"
#include "scan_login/relying_party_directory.h"
#include "screens/add_account_screen.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/home_screen.h"
#include "screens/passwords_screen.h"
#include "screens/scan_login_approval_screen.h"
#include "screens/settings_screen.h"
#include "security/keychain_secure_store.h"
#include "security/os_vault_key_store.h"
#include "security/secret_service_prefetch.h"
#include "security/unlock_sharing_secure_store.h"
#include "state/os_app_settings_store.h"

namespace corvane {
namespace {

QPointer<CorvaneApp> gInstance;

// The start settles at the latest this long after the first frame.
constexpr int kSettleAtTheLatestMs = 1000;

// Feeds the desktop's reduce-motion setting to the UI kit's animations, now and on every change.
void followDesktopMotionSetting(QObject* owner) {
    auto* motion = new DesktopReduceMotion(QDBusConnection::sessionBus(), QString(), owner);
    norrin::MotionPreference::instance().setReduceMotion(motion->reduceMotion());
    QObject::connect(motion, &ReduceMotion::changed, owner, [](bool reduce) {
        norrin::MotionPreference::instance().setReduceMotion(reduce);
    });
}

// Adds the parties of the published directory to the trusted table. The TLS backend and the
// certificate store load on a worker thread first, so the UI thread never waits for them; every
// failure, offline included, leaves the built-in parties and says nothing.
QCoro::Task<> startDirectorySync(HttpClientFactory clients) {
    co_await network_module::warmUpTls();
    co_await RelyingPartyDirectory::forDeployment(std::move(clients)).sync();
}

// Tells the secure store of each new press of a key or a button anywhere in the program: the
// store's reads started after it may ask for a locked keyring's unlock again.
class UserActionWatcher final : public QObject {
  public:
    UserActionWatcher(UnlockSharingSecureStore& store, QObject* parent)
        : QObject(parent), store_(store) {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool keyPress =
            type == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat();
        if (keyPress || type == QEvent::MouseButtonPress || type == QEvent::TouchBegin) {
            store_.userActed();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    UnlockSharingSecureStore& store_;
};

}  // namespace

void CorvaneApp::startAccountsRead(ProviderContainer& container) {
    // The owner reads the vault once for both halves; the accounts notifier the home screen
    // makes later, and the logins the autofill sync asks for once the start settles, view the
    // same read, finished or not.
    container.vaultOwner().watchAccounts();
}

CorvaneApp::CorvaneApp(std::unique_ptr<ProviderContainer> container, QObject* parent)
    : QObject(parent), container_(std::move(container)) {
    // The UI kit's light theme: palette, fonts and the look of every standard control.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        norrin::NorrinTheme::light().apply(*application);
    }
    window_ = new AppWindow;
    window_->setWindowTitle(kTitle);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    home_ = new HomeScreen(*container_);
    // Made inside the window, so the home screen's widgets take the window's style once (each
    // move to a new parent sends the whole subtree through the style sheet again).
    navigator_ = new Navigator(home_, window_);
    window_->setNavigator(navigator_);
    messenger_ = new SnackMessenger(window_, this);
    connect(home_, &HomeScreen::message, messenger_, &SnackMessenger::showSnack);
    lifecycle_ = new AppLifecycleWatcher(window_, this);
    screenHost_ = std::make_unique<NavigatorScreenHost>(navigator_, messenger_, lifecycle_);
    HomeScreen::Routes routes;
    routes.passwords = [this] {
        screenHost_->push(new PasswordsScreen(*container_, *screenHost_));
    };
    routes.settings = [this] { screenHost_->push(new SettingsScreen(*container_, *screenHost_)); };
    routes.addAccount = [this] { AddAccountScreen::open(*container_, *screenHost_); };
    routes.editAccount = [this](const AuthAccount& account) {
        AddAccountScreen::open(*container_, *screenHost_, account);
    };
    routes.prewarmCamera = [this] { CircularCodeCameraScreen::prewarm(*container_); };
    routes.scanSignIn = [this] {
        scanToSignIn(*container_, *screenHost_, QPointer<QWidget>(home_));
    };
    home_->setRoutes(std::move(routes));
    if (auto* dialogs = dynamic_cast<QtFileDialogs*>(&container_->fileDialogs())) {
        dialogs->setParentWidget(window_);
    }
    connect(lifecycle_, &AppLifecycleWatcher::notice, this, &CorvaneApp::lifecycleNotice);
    connect(this, &CorvaneApp::lifecycleNotice, this,
            [this](AppLifecycleState state) { lock().handleNotice(state); });
    connect(window_, &AppWindow::closing, this, [this] { closing_ = true; });
    lock();
    new KeyboardShortcuts(window_, navigator_, lock_, this);
    // Owned by the window, which goes before the container.
    new UserActionWatcher(container_->secureStore(), window_);
    gInstance = this;
}

CorvaneApp::~CorvaneApp() {
    if (gInstance == this) {
        gInstance = nullptr;
    }
    // A directory sync still waiting for its answer fails now, while everything it reaches lives.
    directoryScope_.reset();
    // Notices sent while the window is torn down reach nobody.
    disconnect(lifecycle_, nullptr, this, nullptr);
    delete window_;
}

ScreenHost& CorvaneApp::screenHost() const {
    return *screenHost_;
}

AppLock& CorvaneApp::lock() {
    if (lock_ == nullptr) {
        lock_ = new AppLock(*container_, window_, navigator_,
                            std::make_unique<AppLockController>(std::make_unique<LocalAuthUnlocker>(
                                container_->deviceAuthenticator())),
                            this);
    }
    return *lock_;
}

void CorvaneApp::startHooks() {
    // The autofill sync opens the vault in the background.
    lock().runAutofillSync();
    if (directoryClients_) {
        directoryScope_ = std::make_unique<HttpClientScope>(directoryClients_);
        startDirectorySync(directoryScope_->factory());
    }
    if (deepLinkSource_ != nullptr && deepLinks_ == nullptr) {
        DeepLinkRouter::Hooks hooks;
        hooks.showMessage = [](const QString& text) { showSnack(text); };
        hooks.locked = [this] { return lock().controller().locked(); };
        hooks.openApproval = [this](const ScanLoginPayload& payload,
                                    DeepLinkRouter::ApprovalClosed closed) {
            openApproval(payload, std::move(closed));
        };
        deepLinks_ = new DeepLinkRouter(*container_, *deepLinkSource_, std::move(hooks), this);
        lock().setAfterUnlock([this] { deepLinks_->openPendingSignIn(); });
        deepLinks_->start();
    }
}

void CorvaneApp::openApproval(const ScanLoginPayload& payload,
                              std::function<void(bool approved)> closed) {
    auto* page = new ScanLoginApprovalScreen(*container_, *screenHost_, payload);
    // Leaving the page without a decision counts as not approved.
    connect(page, &ScanLoginApprovalScreen::closed, this,
            [page, closed = std::move(closed)] { closed(page->outcome().value_or(false)); });
    screenHost_->push(page);
}

void CorvaneApp::raiseWindow() {
    if (window_ == nullptr) {
        return;
    }
    if (window_->isMinimized()) {
        window_->showNormal();
    }
    window_->raise();
    window_->activateWindow();
}

void CorvaneApp::settle() {
    if (!settled_) {
        settled_ = true;
        emit startSettled();
    }
}

void CorvaneApp::show() {
    // The window icon goes to the window system once the cards are on screen: handing over its
    // pictures keeps the window system busy for some milliseconds.
    connect(
        this, &CorvaneApp::startSettled, this,
        [this] { window_->setWindowIcon(norrin::AppIcon::windowIcon()); },
        Qt::SingleShotConnection);
    connect(home_, &HomeScreen::contentShown, this, &CorvaneApp::settle);
    connect(
        window_, &AppWindow::firstFrameShown, this,
        [this] { QTimer::singleShot(kSettleAtTheLatestMs, this, &CorvaneApp::settle); },
        Qt::SingleShotConnection);
    const QScreen* screen = window_->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    window_->setMinimumSize(window_geometry::minimumFor(available));
    window_->setGeometry(window_geometry::initial(available));
    window_->show();
}

CorvaneApp* CorvaneApp::instance() {
    CorvaneApp* app = gInstance.data();
    if (app == nullptr || app->closing_ || app->window_.isNull()) {
        return nullptr;
    }
    return app;
}

void showSnack(const QString& text) {
    if (CorvaneApp* app = CorvaneApp::instance()) {
        app->messenger()->showSnack(text);
    }
}

void installStandardTranslations() {
    const QLocale locale = QLocale::system();
    if (locale.language() != QLocale::English && locale.language() != QLocale::Hungarian) {
        return;
    }
    auto* translator = new QTranslator(qApp);
    if (translator->load(locale, "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

int runCorvane(const QStringList& arguments) {
    // One program per user: a later start hands its link (or only the wish to be shown) to the
    // running one and ends. Without a private runtime folder every start runs on its own.
    const std::optional<QString> startLink = deepLinkArgument(arguments);
    const QString runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    SingleInstance instance(runtimeFolder);
    if (!runtimeFolder.isEmpty() && instance.handOver(startLink.value_or(QString()))) {
        return 0;
    }
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char programName[] = "corvane";
    static char* argv[] = {programName, nullptr};
    FontConfigurationWarmup fontConfiguration;
    // The vault key and the settings (whether codes are hidden) are read from the Secret Service
    // on a worker while the application object connects to the window system; the account cards
    // then find them at hand.
    auto earlyEntries = std::make_shared<SecretServicePrefetch>(
        QString::fromLatin1(KeychainSecureStore::kDefaultService),
        std::vector<std::string>{OsVaultKeyStore::kEntryKey, OsAppSettingsStore::kHideCodesKey,
                                 OsAppSettingsStore::kLockOnBackgroundKey,
                                 OsAppSettingsStore::kClipboardClearSecondsKey});
    QApplication application(argc, argv);
    fontConfiguration.finish();
    QApplication::setApplicationName(CorvaneApp::kTitle);
    QApplication::setApplicationVersion(
        QString::fromUtf8(identity::kVersion.data(), qsizetype(identity::kVersion.size())));
    QApplication::setApplicationDisplayName(CorvaneApp::kTitle);
    // Ties the windows to the installed desktop entry (its icon and name, the corvane: handler).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.norrin.corvane"));
    installStandardTranslations();
#ifdef CORVANE_STARTUP_REPORT
    if (startup::startupReportRequested()) {
        // The content is a card showing its code as the settings want it (masked until they
        // have loaded).
        new startup::StartupReport(application, "corvane::AccountCard", "codeSettled");
    }
#endif

    // The link source outlives the application, whose deep-link handling listens to it.
    DeepLinkSource deepLinks(startLink);
    auto container = std::make_unique<ProviderContainer>(productionPlatformServices(earlyEntries));
    // The account cards are the first thing worth seeing: their read runs beside the rest of
    // the start.
    CorvaneApp::startAccountsRead(*container);
    CorvaneApp app(std::move(container));
    // A build that trusts no directory could verify nothing the service sends, so it does not
    // load the TLS stack for it.
    if (!RelyingPartyDirectory::deploymentKey().empty()) {
        app.setDirectoryClients(app.container().httpClients());
    }
    app.setDeepLinks(&deepLinks);
    if (!runtimeFolder.isEmpty() && instance.listen()) {
        QObject::connect(&instance, &SingleInstance::messageReceived, &app,
                         [&app, &deepLinks](const QString& link) {
                             app.raiseWindow();
                             if (!link.isEmpty()) {
                                 deepLinks.deliver(link);
                             }
                         });
    }
    app.show();
    // The session bus and the background work start once the cards are on screen (the vault's
    // read started above), so the cards do not wait for them.
    QObject::connect(&app, &CorvaneApp::startSettled, &app, [&app] {
        followDesktopMotionSetting(&app);
        app.startHooks();
    });
    const int result = QApplication::exec();
    // Worker threads (key derivations, decoding) end before the libraries they used unload.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}

}  // namespace corvane
