// Home screen costs on the UI thread.
//  - One per-second tick with 1,000 accounts: every code and countdown recomputed and the
//    visible cards repainted (goal: at most 8 ms).
//  - One frame of the ring animation: only the rings repaint, never the cards around them
//    (reported as counters: card paints per frame should be 0 between whole seconds).
//  - One frame of everything that moves on the home screen in the program's window (1,280 x
//    720, 100 accounts): the rings and the turning scan dock with the cards and page beneath it.
//    What the home screen costs each 16 ms while it is open.
//  - The accounts arriving at start-up: a hidden list filled with 100 accounts, then shown,
//    laid out and painted once (the UI thread's work between the first frame and the one with
//    the cards).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <memory>

#include "norrin_ui/theme.h"
#include "screens/account_card.h"
#include "screens/home_screen.h"
#include "screens/scan_jewel_dock.h"
#include "screens/smooth_totp_ring.h"
#include "screens/vault_list.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/manual_scheduler.h"
#include "state/provider_container.h"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

QApplication& application() {
    static int argc = 1;
    static char name[] = "home_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* application = new QApplication(argc, argv);
        // The program's look: the style sheet makes every widget's polish cost what it does there.
        norrin::NorrinTheme::light().apply(*application);
        return application;
    }();
    return *app;
}

// `count` accounts "Issuer 0", "Issuer 1", … with the same secret.
std::vector<AuthAccount> numberedAccounts(int count) {
    std::vector<AuthAccount> accounts;
    for (int i = 0; i < count; ++i) {
        AuthAccount a;
        a.id = "id-" + std::to_string(i);
        a.issuer = "Issuer " + std::to_string(i);
        a.label = "user" + std::to_string(i) + "@example.com";
        a.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
        accounts.push_back(a);
    }
    return accounts;
}

// A home screen over a vault of `count` accounts, on screen and loaded.
struct HomeRig {
    explicit HomeRig(int count) {
        application();
        const std::filesystem::path file =
            EncryptedVault::locationIn(std::filesystem::path(folder.path().toStdString()));
        std::filesystem::create_directories(file.parent_path());
        const auto keys = std::make_shared<InMemorySecureStore>();
        VaultContents contents;
        contents.accounts = numberedAccounts(count);
        PlatformServices services;
        services.clock = time;
        services.scheduler = time;
        services.secureStore = std::make_shared<InMemorySecureStore>();
        services.vaultFactory = [file, keys,
                                 contents]() -> QCoro::Task<std::shared_ptr<EncryptedVault>> {
            auto vault = std::make_shared<EncryptedVault>(
                file, std::make_shared<OsVaultKeyStore>(keys), FileSync::none);
            QCoro::Task<> saving = vault->saveContents(contents);
            co_await std::move(saving);
            co_return vault;
        };
        container = std::make_unique<ProviderContainer>(std::move(services));
        screen = std::make_unique<HomeScreen>(*container);
        screen->resize(480, 900);
        screen->show();
        screen->attach();
        while (screen->bodyState() == QStringLiteral("loading")) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }
    ~HomeRig() { screen.reset(); }

    QTemporaryDir folder;
    std::shared_ptr<ManualScheduler> time =
        std::make_shared<ManualScheduler>(instantFromEpochSeconds(1'700'000'000));
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<HomeScreen> screen;
};

void BM_HomeSecondTick1000Accounts(benchmark::State& state) {
    HomeRig rig(1000);
    for (auto _ : state) {
        rig.time->advance(1s);  // the ticker fires: 1,000 codes and countdowns recomputed
        QCoreApplication::processEvents();  // the visible cards repaint
    }
    state.counters["cards"] = static_cast<double>(rig.screen->vaultList()->visibleCards().size());
}
BENCHMARK(BM_HomeSecondTick1000Accounts)->Unit(benchmark::kMillisecond);

void BM_RingFrame(benchmark::State& state) {
    HomeRig rig(1000);
    // Only cards near the viewport have rings; the others have nothing to animate.
    std::vector<AccountCard*> cards;
    for (AccountCard* card : rig.screen->vaultList()->visibleCards()) {
        if (card->hasControls()) {
            cards.push_back(card);
        }
    }
    state.counters["cards_with_rings"] = static_cast<double>(cards.size());
    long cardPaintsBefore = 0;
    long ringPaintsBefore = 0;
    for (AccountCard* card : cards) {
        cardPaintsBefore += card->paintCount();
        ringPaintsBefore += card->ring()->paintCount();
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        // 8 ms of clock per frame; one frame in 125 crosses a whole second and repaints the
        // countdowns, which the card counter shows.
        rig.time->advance(8ms);
        for (AccountCard* card : cards) {
            if (!card->ring()->visibleRegion().isEmpty()) {
                card->ring()->onFrame();
            }
        }
        QCoreApplication::processEvents();
        ++frames;
    }
    long cardPaints = 0;
    long ringPaints = 0;
    for (AccountCard* card : cards) {
        cardPaints += card->paintCount();
        ringPaints += card->ring()->paintCount();
    }
    state.counters["ring_paints_per_frame"] =
        static_cast<double>(ringPaints - ringPaintsBefore) /
        static_cast<double>(std::max<std::int64_t>(frames, 1));
    state.counters["card_paints_per_frame"] =
        static_cast<double>(cardPaints - cardPaintsBefore) /
        static_cast<double>(std::max<std::int64_t>(frames, 1));
}
BENCHMARK(BM_RingFrame)->Unit(benchmark::kMicrosecond);

void BM_HomeAnimationFrame(benchmark::State& state) {
    HomeRig rig(100);
    rig.screen->resize(1280, 720);
    HomeScreen::Routes routes;
    routes.scanSignIn = [] {};  // the dock turns only while it can be used
    rig.screen->setRoutes(std::move(routes));
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    std::vector<AccountCard*> cards;
    for (AccountCard* card : rig.screen->vaultList()->visibleCards()) {
        if (card->hasControls() && !card->ring()->visibleRegion().isEmpty()) {
            cards.push_back(card);
        }
    }
    long cardPaintsBefore = 0;
    for (AccountCard* card : cards) {
        cardPaintsBefore += card->paintCount();
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        rig.time->advance(16ms);
        for (AccountCard* card : cards) {
            card->ring()->onFrame();
        }
        rig.screen->scanDock()->update();  // its turn moved on
        QCoreApplication::processEvents();
        ++frames;
    }
    long cardPaints = 0;
    for (AccountCard* card : cards) {
        cardPaints += card->paintCount();
    }
    if (!rig.screen->scanDock()->isSpinning()) {
        state.SkipWithError("the scan dock does not turn");
    }
    state.counters["rings"] = static_cast<double>(cards.size());
    state.counters["card_paints_per_frame"] =
        static_cast<double>(cardPaints - cardPaintsBefore) /
        static_cast<double>(std::max<std::int64_t>(frames, 1));
}
BENCHMARK(BM_HomeAnimationFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A hidden list in `window` (480 × 900, shown), ready for its accounts.
VaultList* hiddenListIn(QWidget& window, ProviderContainer& container) {
    window.resize(480, 900);
    auto* list = new VaultList(container, {}, 0, &window);
    list->resize(window.size());
    list->hide();
    window.show();
    QCoreApplication::processEvents();
    return list;
}

void BM_AccountsArrive100(benchmark::State& state) {
    HomeRig rig(0);
    const std::vector<AuthAccount> accounts = numberedAccounts(100);
    std::int64_t painted = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        VaultList* list = hiddenListIn(*window, *rig.container);
        state.ResumeTiming();
        list->setAccounts(accounts);
        list->show();
        QCoreApplication::sendPostedEvents();  // the layout places the cards
        QCoreApplication::processEvents();     // one frame: the cards in view paint
        state.PauseTiming();
        for (AccountCard* card : list->visibleCards()) {
            painted += card->paintCount() > 0 ? 1 : 0;
        }
        ++frames;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["cards_painted"] =
        static_cast<double>(painted) / static_cast<double>(std::max<std::int64_t>(frames, 1));
}
BENCHMARK(BM_AccountsArrive100)->Unit(benchmark::kMillisecond);

// What follows the frame above: the cards out of view, made on the next turn of the event loop,
// laid out and drawn in the next frame.
void BM_AccountsArrive100TheRest(benchmark::State& state) {
    HomeRig rig(0);
    const std::vector<AuthAccount> accounts = numberedAccounts(100);
    std::int64_t made = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        VaultList* list = hiddenListIn(*window, *rig.container);
        list->setAccounts(accounts);
        list->show();
        QCoreApplication::sendPostedEvents();
        if (!list->hasCardsPending()) {
            state.SkipWithError("the list made every card at once");
            break;
        }
        state.ResumeTiming();
        made += static_cast<std::int64_t>(list->visibleCards().size());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        state.PauseTiming();
        ++runs;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["cards"] =
        static_cast<double>(made) / static_cast<double>(std::max<std::int64_t>(runs, 1));
}
BENCHMARK(BM_AccountsArrive100TheRest)->Unit(benchmark::kMillisecond);

}  // namespace
