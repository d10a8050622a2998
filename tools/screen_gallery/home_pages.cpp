// The home screen and the lock overlay with fake data: an empty vault, a few accounts (one
// close to its refresh, one for administrators), hidden codes, a vault that cannot be opened,
// the loader, and the lock overlay.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <coroutine>
#include <filesystem>
#include <memory>

#include "app/lock_overlay.h"
#include "app/window_geometry.h"
#include "core/error.h"
#include "gallery.h"
#include "screens/home_screen.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/manual_scheduler.h"
#include "state/provider_container.h"
#include "state/settings_notifier.h"

namespace corvane::gallery {
namespace {

// 30-second accounts have 4 s left (urgent), 60-second ones 34 s.
constexpr std::int64_t kGalleryEpoch = 1'700'000'006;

// Every account gets the same secret; only the id, the names, the period and the digit count
// differ, with six digits unless given.
AuthAccount account(const char* id, const char* issuer, const char* label, std::int64_t period,
                    std::int64_t digits = 6) {
    AuthAccount a;
    a.id = id;
    a.issuer = issuer;
    a.label = label;
    a.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    a.period = period;
    a.digits = digits;
    return a;
}

// Three accounts refresh every 60 s and one every 30 s; at kGalleryEpoch, 1,700,000,006 mod 30 =
// 26, so the 30-second card has 4 s left, while the 60-second ones (mod 60 = 26) have 34 s.
std::vector<AuthAccount> sampleAccounts() {
    return {account("1", "GitHub", "octo.mira@hey.com", 60),
            account("2", "Linear", "mira@northwind.dev", 30),
            account("3", "Dropbox", "mira.design", 60, 8),
            account("4", "Northwind Admin", "root@northwind.dev", 60)};
}

// A wait that never ends (the loading picture's vault never opens).
struct NeverReady {
    // Never ready, and await_suspend drops the handle without resuming it, so a coroutine awaiting
    // this stays suspended for good.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> /*waiting*/) const noexcept {}
    void await_resume() const noexcept {}
};

enum class VaultState { empty, accounts, broken, loading };

// A home screen over its own container (fake stores, a vault in a temporary folder, time
// standing still at a chosen second).
class HomeBoard : public QWidget {
  public:
    HomeBoard(VaultState state, bool hideCodes) {
        // One ManualScheduler is both clock and scheduler, so time stays at kGalleryEpoch and
        // nothing scheduled fires on its own.
        const auto time = std::make_shared<ManualScheduler>(instantFromEpochSeconds(kGalleryEpoch));
        const auto store = std::make_shared<InMemorySecureStore>();
        // Vault keys live in a store apart from the secure store the providers see.
        const auto keys = std::make_shared<InMemorySecureStore>();
        const std::filesystem::path file =
            EncryptedVault::locationIn(std::filesystem::path(folder_.path().toStdString()));
        std::filesystem::create_directories(file.parent_path());
        PlatformServices services;
        services.clock = time;
        services.scheduler = time;
        services.secureStore = store;
        std::vector<AuthAccount> accounts;
        if (state == VaultState::accounts) {
            accounts = sampleAccounts();
        }
        services.vaultFactory = [file, keys, state,
                                 accounts]() -> QCoro::Task<std::shared_ptr<EncryptedVault>> {
            // Throwing inside the coroutine makes the factory's task fail with this error, which
            // the vault-error pages are built on.
            if (state == VaultState::broken) {
                throw StateError("Encrypted vault exists but its OS-protected key is unavailable");
            }
            if (state == VaultState::loading) {
                // Never opens: the loader stays.
                co_await NeverReady{};
            }
            auto vault = std::make_shared<EncryptedVault>(
                file, std::make_shared<OsVaultKeyStore>(keys), FileSync::none);
            VaultContents contents;
            contents.accounts = accounts;
            // Each vault opened is first written with the chosen accounts, an empty list unless
            // the state is accounts.
            QCoro::Task<> saving = vault->saveContents(contents);
            co_await std::move(saving);
            co_return vault;
        };
        container_ = std::make_unique<ProviderContainer>(std::move(services));
        if (hideCodes) {
            container_->settingsProvider().setHideCodes(true);
        }
        HomeScreen::Routes routes;
        routes.addAccount = [] {};
        routes.scanSignIn = [] {};
        home_ = new HomeScreen(*container_, routes, this);
    }
    // home_ is deleted here, while container_ still exists; left to QWidget's own destructor it
    // would go only after the members, container_ included, were destroyed.
    ~HomeBoard() override { delete home_; }
    HomeScreen* home() const { return home_; }

  protected:
    // The home screen follows the board's size.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        home_->setGeometry(rect());
    }

  private:
    QTemporaryDir folder_;
    std::unique_ptr<ProviderContainer> container_;
    HomeScreen* home_ = nullptr;
};

// Lets the screen read its providers and waits until the body left the loader (or a second).
void settle(QWidget* widget) {
    // Only HomeBoard pages may use this, because of the static cast. Waiting stops once bodyState
    // is no longer "loading" or after 1000 ms, so the loading page always waits the full second;
    // the five extra passes let queued layout and paint events run.
    auto* board = static_cast<HomeBoard*>(widget);
    board->home()->attach();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000 && board->home()->bodyState() == QStringLiteral("loading")) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// Shows keyboard focus on the first card's copy button, as after a few presses of Tab.
void focusFirstCopyButton(QWidget* widget) {
    settle(widget);
    widget->activateWindow();
    QElapsedTimer clock;
    clock.start();
    // Waits up to a second for activation, since Qt reports and draws keyboard focus only inside
    // the active window.
    while (clock.elapsed() < 1000 && !widget->isActiveWindow()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Picks the first visible "Copy code" button; Tab as the reason makes it draw its focus as if
    // reached by keyboard.
    for (auto* button : widget->findChildren<QToolButton*>()) {
        if (button->accessibleName() == QStringLiteral("Copy code") && button->isVisible()) {
            button->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    QCoreApplication::processEvents();
}

// Every page made here is posed by settle and needs no after step.
GalleryPage homePage(const QString& name, VaultState state, bool hideCodes,
                     QSize size = QSize(480, 900)) {
    return GalleryPage{
        name, size, [state, hideCodes] { return new HomeBoard(state, hideCodes); }, settle, {}};
}

}  // namespace

// The keyboard-focus page builds its board with codes hidden, as home_hidden_codes does; the lock
// overlays need no posing.
QList<GalleryPage> homePages() {
    return {
        homePage(QStringLiteral("home_empty"), VaultState::empty, false),
        homePage(QStringLiteral("home_accounts"), VaultState::accounts, false),
        homePage(QStringLiteral("home_accounts_wide"), VaultState::accounts, false,
                 QSize(1280, 720)),
        homePage(QStringLiteral("home_accounts_1920"), VaultState::accounts, false,
                 QSize(1920, 900)),
        homePage(QStringLiteral("home_accounts_minimum"), VaultState::accounts, false,
                 window_geometry::kMinimum),
        homePage(QStringLiteral("home_empty_minimum"), VaultState::empty, false,
                 window_geometry::kMinimum),
        homePage(QStringLiteral("home_vault_error_minimum"), VaultState::broken, false,
                 window_geometry::kMinimum),
        GalleryPage{QStringLiteral("home_keyboard_focus"),
                    QSize(480, 900),
                    [] { return new HomeBoard(VaultState::accounts, true); },
                    focusFirstCopyButton,
                    {}},
        homePage(QStringLiteral("home_hidden_codes"), VaultState::accounts, true),
        homePage(QStringLiteral("home_vault_error"), VaultState::broken, false),
        homePage(QStringLiteral("home_loading"), VaultState::loading, false),
        GalleryPage{QStringLiteral("lock_overlay"),
                    QSize(480, 900),
                    [] { return new LockOverlay; },
                    {},
                    {}},
        GalleryPage{QStringLiteral("lock_overlay_no_device_authentication"),
                    QSize(480, 900),
                    [] {
                        // Same overlay, but told that device authentication is missing.
                        auto* overlay = new LockOverlay;
                        overlay->setDeviceAuthenticationMissing(true);
                        return overlay;
                    },
                    {},
                    {}},
    };
}

}  // namespace corvane::gallery
