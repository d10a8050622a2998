#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <map>

#include "norrin_ui/motion_preference.h"
#include "norrin_ui/norrin_dialog.h"
#include "screens/account_card.h"
#include "screens/home_screen.h"
#include "screens/scan_jewel_dock.h"
#include "screens/smooth_totp_ring.h"
#include "screens/vault_list.h"
#include "state/accounts_notifier.h"
#include "state/manual_scheduler.h"
#include "state/settings_notifier.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

using test::totpAccount;
using namespace std::chrono_literals;

// The widget inside `root` with this accessible name (the first in creation order), or null.
template <class W = QWidget>
W* findByName(QWidget* root, const QString& name) {
    for (W* widget : root->findChildren<W*>()) {
        if (widget->accessibleName() == name && widget->isVisibleTo(root)) {
            return widget;
        }
    }
    return nullptr;
}

// Accounts "id<i>" of issuer "Issuer <i>" for i from `first` up to `end`, not including it.
std::vector<AuthAccount> numberedAccounts(int first, int end) {
    std::vector<AuthAccount> accounts;
    for (int i = first; i < end; ++i) {
        accounts.push_back(totpAccount("id" + std::to_string(i), "Issuer " + std::to_string(i)));
    }
    return accounts;
}

// Every visible label text below `root`.
QStringList labelTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root)) {
            texts.append(label->text());
        }
    }
    return texts;
}

class HomeScreenTest : public ::testing::Test {
  protected:
    // Builds the screen over `accounts` and waits until the accounts are on screen.
    void open(std::vector<AuthAccount> accounts, HomeScreen::Routes routes = {}) {
        VaultContents contents;
        contents.accounts = std::move(accounts);
        fixture.seed(contents);
        screen = std::make_unique<HomeScreen>(fixture.container(), std::move(routes));
        screen->resize(480, 900);
        screen->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyState() != "loading"; }, 5000));
        // The cards in sight have their controls once the list is laid out.
        const std::vector<AccountCard*> cards = screen->vaultList()->visibleCards();
        ASSERT_TRUE(cards.empty() ||
                    QTest::qWaitFor([&] { return cards.front()->hasControls(); }, 5000));
    }
    // Waits until the stored settings are in.
    void waitHydrated() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return fixture.container().settingsProvider().value().hydrated; }, 5000));
    }
    AccountCard* card(const std::string& id) {
        for (AccountCard* c : screen->vaultList()->visibleCards()) {
            if (c->account().id == id) {
                return c;
            }
        }
        return nullptr;
    }
    QPushButton* codeButton(AccountCard* c) { return c->findChild<QPushButton*>("codeButton"); }

    test::UiFixture fixture;
    std::unique_ptr<HomeScreen> screen;
};

TEST_F(HomeScreenTest, CardsGetTheirControlsOnlyWhenTheyComeNearTheViewport) {
    const std::vector<AuthAccount> many = numberedAccounts(100, 160);
    open(many);
    const std::vector<AccountCard*> cards = screen->vaultList()->visibleCards();
    ASSERT_EQ(cards.size(), 60u);
    // On screen: controls as soon as the list is laid out; far below: none yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cards.front()->hasControls(); }, 5000));
    ASSERT_NE(codeButton(cards.front()), nullptr);
    EXPECT_FALSE(cards.back()->hasControls());
    EXPECT_EQ(codeButton(cards.back()), nullptr);
    // Every card keeps its live state all the same.
    EXPECT_EQ(cards.back()->codeText().size(), 8);  // "123  456"
    QScrollBar* bar = screen->vaultList()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 5000));
    bar->setValue(bar->maximum());
    ASSERT_TRUE(cards.back()->hasControls());
    EXPECT_EQ(codeButton(cards.back())->text(), cards.back()->codeText());
}

// A list filled while hidden (the home screen's at start-up, before the accounts are in) makes
// the controls of its leading cards at once: the cards that will be within reach in the space its
// parent gives it (600 px, and half of that below), so they show with the list, and no others.
TEST_F(HomeScreenTest, AHiddenListMakesItsLeadingCardsControlsAhead) {
    const std::vector<AuthAccount> many = numberedAccounts(100, 130);
    QWidget space;
    space.resize(480, 600);
    auto* list = new VaultList(fixture.container(), {}, 0, &space);
    list->setAccounts(many);
    const std::vector<AccountCard*> cards = list->visibleCards();
    ASSERT_EQ(cards.size(), 30u);
    std::size_t ahead = 0;
    while (ahead < cards.size() && cards[ahead]->hasControls()) {
        ++ahead;
    }
    // 900 px of cards 132 px high and a few apart.
    EXPECT_GE(ahead, 6u);
    EXPECT_LE(ahead, 7u);
    for (std::size_t i = ahead; i < cards.size(); ++i) {
        EXPECT_FALSE(cards[i]->hasControls()) << i;
    }
}

// A list filled while hidden makes only the cards in view when it shows, so the first frame
// with cards waits for those alone; a spacer holds the place of the rest, which are made once the
// first cards have painted, in order, with the summary below them.
TEST_F(HomeScreenTest, AHiddenListMakesTheCardsOutOfReachOnceItsFirstCardsHavePainted) {
    const std::vector<AuthAccount> many = numberedAccounts(100, 160);
    QWidget space;
    space.resize(480, 600);
    auto* layout = new QVBoxLayout(&space);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new VaultList(fixture.container(), {}, 0);
    layout->addWidget(list);
    list->setAccounts(many);
    ASSERT_TRUE(list->hasCardsPending());
    const auto made = [&] { return list->findChildren<AccountCard*>().size(); };
    // 600 px of cards 132 px high and a few apart.
    EXPECT_GE(made(), 4u);
    EXPECT_LE(made(), 5u);

    // The height the scroll range follows.
    const auto contentHeight = [&] { return list->widget()->sizeHint().height(); };
    space.show();
    ASSERT_TRUE(list->hasCardsPending());
    const int heldHeight = contentHeight();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->hasCardsPending(); }, 5000));
    EXPECT_EQ(made(), 60u);
    EXPECT_NEAR(contentHeight(), heldHeight, AccountCard::kHeight);
    const std::vector<AccountCard*> cards = list->visibleCards();
    ASSERT_EQ(cards.size(), 60u);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->account().id, many[i].id) << i;
    }
    EXPECT_TRUE(labelTexts(list).contains("60 secured accounts"));
}

// Nothing waits on a paint that does not come: a list that stays hidden makes the rest a moment
// later, and asking for the cards makes them at once.
TEST_F(HomeScreenTest, PendingCardsAreMadeWithoutAPaint) {
    const std::vector<AuthAccount> many = numberedAccounts(100, 140);
    QWidget space;
    space.resize(480, 600);
    auto* hidden = new VaultList(fixture.container(), {}, 0, &space);
    hidden->setAccounts(many);
    ASSERT_TRUE(hidden->hasCardsPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hidden->hasCardsPending(); }, 5000));
    EXPECT_EQ(hidden->findChildren<AccountCard*>().size(), 40u);

    auto* asked = new VaultList(fixture.container(), {}, 0, &space);
    asked->setAccounts(many);
    ASSERT_TRUE(asked->hasCardsPending());
    EXPECT_EQ(asked->visibleCards().size(), 40u);
    EXPECT_FALSE(asked->hasCardsPending());
}

TEST_F(HomeScreenTest, HiddenCodesShowOneDotPerDigitAndRevealForFiveSeconds) {
    fixture.storeSetting("corvane.settings.hide_codes", "1");
    open({totpAccount("six", "GitHub", 6), totpAccount("eight", "Mail", 8)});
    waitHydrated();
    AccountCard* six = card("six");
    AccountCard* eight = card("eight");
    ASSERT_TRUE(six && eight);
    EXPECT_EQ(six->codeText(), QString(6, QChar(0x2022)));
    EXPECT_EQ(eight->codeText(), QString(8, QChar(0x2022)));
    EXPECT_EQ(codeButton(six)->accessibleName(), "Reveal code");

    QTest::mouseClick(codeButton(six), Qt::LeftButton);
    EXPECT_FALSE(six->isMasked());
    const QString shown = six->codeText();
    ASSERT_EQ(shown.size(), 8);  // three digits, two spaces, three digits
    EXPECT_EQ(shown.mid(3, 2), "  ");
    EXPECT_EQ(codeButton(six)->accessibleName(), "Copy code");
    EXPECT_EQ(findByName<QToolButton>(six, "Hide code") != nullptr, true);
    EXPECT_EQ(screen->selectionHaptics(), 1);

    fixture.time->advance(4900ms);
    EXPECT_FALSE(six->isMasked());
    fixture.time->advance(200ms);
    EXPECT_TRUE(six->isMasked());
    EXPECT_EQ(six->codeText(), QString(6, QChar(0x2022)));
}

TEST_F(HomeScreenTest, CodesStayMaskedUntilStoredSettingsArrive) {
    fixture.settingsGate.close();  // the store has not answered yet; hide codes is off in it
    fixture.storeSetting("corvane.settings.hide_codes", "0");
    open({totpAccount("a", "GitHub")});
    AccountCard* a = card("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isMasked());
    EXPECT_EQ(a->codeText(), QString(6, QChar(0x2022)));
    fixture.settingsGate.open();
    waitHydrated();
    EXPECT_FALSE(a->isMasked());
    EXPECT_EQ(findByName<QToolButton>(a, "Reveal code"), nullptr);  // no eye without hiding
}

TEST_F(HomeScreenTest, RevealingASecondCardHidesTheFirst) {
    fixture.storeSetting("corvane.settings.hide_codes", "1");
    open({totpAccount("a", "Alpha"), totpAccount("b", "Beta")});
    waitHydrated();
    QTest::mouseClick(findByName<QToolButton>(card("a"), "Reveal code"), Qt::LeftButton);
    EXPECT_FALSE(card("a")->isMasked());
    QTest::mouseClick(codeButton(card("b")), Qt::LeftButton);
    EXPECT_FALSE(card("b")->isMasked());
    EXPECT_TRUE(card("a")->isMasked());
    // The eye of a revealed card hides it again.
    QTest::mouseClick(findByName<QToolButton>(card("b"), "Hide code"), Qt::LeftButton);
    EXPECT_TRUE(card("b")->isMasked());
}

TEST(HomeScreenUrgency, UrgentFromFiveSecondsLeft) {
    // 1'700'000'000 is 20 s into its 30 s step; 4 s later 6 s are left, 5 s later 5 s.
    struct Case {
        std::int64_t epoch;
        QString countdown;
        bool urgent;
    } cases[] = {{1'700'000'004, "6s", false},
                 {1'700'000'005, "5s", true},
                 {1'700'000'009, "1s", true},
                 {1'700'000'010, "30s", false}};
    for (const Case& c : cases) {
        test::UiFixture fixture(c.epoch);
        ProviderContainer& container = fixture.container();
        // An issuer whose own accent is not the urgent pink.
        std::string issuer = "A";
        while (AccountCard::accentFor(issuer) == QColor(0xF3, 0x8F, 0xB6)) {
            issuer += "a";
        }
        AccountCard card(container, totpAccount("a", issuer), {});
        card.refresh(container.clock().now());
        EXPECT_EQ(card.countdownText(), c.countdown) << c.epoch;
        EXPECT_EQ(card.isUrgent(), c.urgent) << c.epoch;
        EXPECT_EQ(card.ringColor(),
                  c.urgent ? QColor(0xF3, 0x8F, 0xB6) : AccountCard::accentFor(issuer))
            << c.epoch;
        EXPECT_EQ(card.ring()->fraction() > 0.0, true);
    }
}

TEST_F(HomeScreenTest, CopyClearsOnlyItsOwnCode) {
    fixture.storeSetting("corvane.settings.clipboard_clear_seconds", "0");
    open({totpAccount("a", "GitHub")});
    waitHydrated();
    QSignalSpy messages(screen.get(), &HomeScreen::message);
    AccountCard* a = card("a");

    // A clear time of 0 clears right after the copy.
    QTest::mouseClick(findByName<QToolButton>(a, "Copy code"), Qt::LeftButton);
    EXPECT_EQ(fixture.clipboard->text(), a->codeText().remove(' '));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), "Code copied · clears in 0 seconds");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.clipboard->text().isEmpty(); }, 2000));

    // Something copied in between stays.
    QTest::mouseClick(codeButton(a), Qt::LeftButton);
    fixture.clipboard->setTextFromElsewhere("my note");
    QTest::qWait(50);
    EXPECT_EQ(fixture.clipboard->pendingClears(), 0);
    EXPECT_EQ(fixture.clipboard->text(), "my note");
}

TEST_F(HomeScreenTest, CopyWorksWhileMaskedAndTellsTheStoredSeconds) {
    fixture.storeSetting("corvane.settings.hide_codes", "1");
    open({totpAccount("a", "GitHub")});
    waitHydrated();
    QSignalSpy messages(screen.get(), &HomeScreen::message);
    QTest::mouseClick(findByName<QToolButton>(card("a"), "Copy code"), Qt::LeftButton);
    EXPECT_TRUE(card("a")->isMasked());
    EXPECT_EQ(fixture.clipboard->text().size(), 6);
    EXPECT_TRUE(fixture.clipboard->isMarkedSecret());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), "Code copied · clears in 30 seconds");
}

TEST_F(HomeScreenTest, SummarySearchAndClearAndClose) {
    open({totpAccount("a", "GitHub")});
    EXPECT_TRUE(labelTexts(screen.get()).contains("1 secured account"));
    EXPECT_TRUE(labelTexts(screen.get()).contains("Codes stay on this phone · refresh every 30s"));

    VaultList* list = screen->vaultList();
    EXPECT_FALSE(list->isSearchOpen());
    list->addPull(20);
    EXPECT_FALSE(list->isSearchOpen());
    list->addPull(16);  // 36 units in all
    EXPECT_TRUE(list->isSearchOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->searchField()->hasFocus(); }, 2000));

    QTest::keyClicks(list->searchField(), "zzz");
    EXPECT_EQ(list->searchText(), "zzz");
    QStringList texts = labelTexts(screen.get());
    EXPECT_TRUE(texts.contains("No matching accounts"));
    EXPECT_FALSE(texts.contains("1 secured account"));
    EXPECT_TRUE(list->visibleCards().empty());

    QTest::mouseClick(findByName<QToolButton>(list, "Clear and close"), Qt::LeftButton);
    EXPECT_EQ(list->searchText(), "");
    EXPECT_EQ(list->searchField()->text(), "");
    EXPECT_FALSE(list->isSearchOpen());
    EXPECT_EQ(list->visibleCards().size(), 1u);
    EXPECT_TRUE(labelTexts(screen.get()).contains("1 secured account"));
}

// Typing a search leaves the cards it keeps shown all along (hiding and showing a card again costs
// a round trip to the window system); the cards it filters out hide, and clearing it brings them
// back.
// The search panel is made when the search first opens (most starts never search); it then
// takes its place in Tab order: the field, its button, then the cards' controls in list order.
TEST_F(HomeScreenTest, TheSearchMadeOnFirstOpenComesBeforeTheCardsInTabOrder) {
    open({totpAccount("a", "GitHub"), totpAccount("b", "Mail")});
    VaultList* list = screen->vaultList();
    EXPECT_EQ(list->findChild<QLineEdit*>("searchField"), nullptr);
    list->openSearch();
    QLineEdit* field = list->findChild<QLineEdit*>("searchField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    const std::vector<AccountCard*> cards = list->visibleCards();
    ASSERT_EQ(cards.size(), 2u);
    ASSERT_TRUE(cards.front()->hasControls());
    QList<QWidget*> expected = {findByName<QToolButton>(list, "Clear and close")};
    for (AccountCard* c : cards) {
        for (QAbstractButton* control :
             c->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            if (control->isVisible() && control->focusPolicy() & Qt::TabFocus) {
                expected.append(control);
            }
        }
    }
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

        EXPECT_EQ(QApplication::focusWidget(), next)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none");
    }
}

TEST_F(HomeScreenTest, ASearchLeavesTheCardsItKeepsShown) {
    open({totpAccount("a", "GitHub"), totpAccount("b", "Bank"), totpAccount("c", "GitLab")});
    VaultList* list = screen->vaultList();
    struct HideCounter : QObject {
        std::map<std::string, int> hides;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Hide) {
                ++hides[static_cast<AccountCard*>(watched)->account().id];
            }
            return false;
        }
    } counter;
    for (AccountCard* c : list->visibleCards()) {
        c->installEventFilter(&counter);
    }
    list->openSearch();
    QTest::keyClicks(list->searchField(), "git");
    ASSERT_EQ(list->visibleCards().size(), 2u);
    EXPECT_FALSE(card("a")->isHidden());
    EXPECT_EQ(counter.hides["a"], 0);
    EXPECT_EQ(counter.hides["c"], 0);
    EXPECT_EQ(counter.hides["b"], 1);  // filtered out at the first letter

    list->clearAndClose();
    ASSERT_EQ(list->visibleCards().size(), 3u);
    EXPECT_FALSE(card("b")->isHidden());
    EXPECT_EQ(counter.hides["a"], 0);
    EXPECT_EQ(counter.hides["c"], 0);
}

TEST_F(HomeScreenTest, PullsAddUpOnlyAtTheTopAndWheelOpensTheSearch) {
    const std::vector<AuthAccount> many = numberedAccounts(0, 20);
    open(many);
    EXPECT_TRUE(labelTexts(screen.get()).contains("20 secured accounts"));
    VaultList* list = screen->vaultList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->maximum() >= 200; }, 5000));
    list->verticalScrollBar()->setValue(200);
    list->addPull(50);
    EXPECT_FALSE(list->isSearchOpen());
    EXPECT_EQ(list->pullDistance(), 0.0);
    list->verticalScrollBar()->setValue(0);
    for (int notch = 0; notch < 3; ++notch) {  // three notches up at the top: 45 units
        QWheelEvent wheel(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &wheel);
    }
    EXPECT_TRUE(list->isSearchOpen());
}

TEST_F(HomeScreenTest, AdminAccountsHaveTheirOwnSection) {
    open({totpAccount("a", "Cloud Admin")});
    QStringList texts = labelTexts(screen.get());
    EXPECT_TRUE(texts.contains("Admin access"));
    EXPECT_FALSE(texts.contains("Logins"));
}

TEST_F(HomeScreenTest, AdminAccountsComeAfterTheOthers) {
    open({totpAccount("a", "Cloud Admin"), totpAccount("b", "GitHub")});
    const std::vector<AccountCard*> cards = screen->vaultList()->visibleCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->account().id, "b");
    EXPECT_EQ(cards[1]->account().id, "a");
    EXPECT_TRUE(labelTexts(screen.get()).contains("Logins"));
}

TEST(HomeScreenText, InitialsAndCodeLayout) {
    EXPECT_EQ(AccountCard::initialOf("   "), "•");
    EXPECT_EQ(AccountCard::initialOf(""), "•");
    EXPECT_EQ(AccountCard::initialOf("  github"), "G");
    EXPECT_EQ(AccountCard::displayCode("123456", 6, false), "123  456");
    EXPECT_EQ(AccountCard::displayCode("12345678", 8, false), "1234  5678");
    EXPECT_EQ(AccountCard::displayCode("12345678", 8, true), QString(8, QChar(0x2022)));
    // One issuer always gets the same accent, from the five.
    EXPECT_EQ(AccountCard::accentFor("GitHub"), AccountCard::accentFor("GitHub"));
    const auto& accents = AccountCard::accents();
    EXPECT_NE(std::find(accents.begin(), accents.end(), AccountCard::accentFor("Mail").rgba()),
              accents.end());
}

TEST_F(HomeScreenTest, IssuerOfSpacesShowsADotInTheRing) {
    open({totpAccount("a", "   ")});
    ASSERT_NE(card("a"), nullptr);
    EXPECT_EQ(AccountCard::initialOf(card("a")->account().issuer), "•");
}

TEST_F(HomeScreenTest, DeleteAsksFirstAndOnlyYesDeletes) {
    open({totpAccount("a", "GitHub", 6, "me"), totpAccount("b", "Mail")});
    auto chooseDelete = [&] {
        QMenu* menu = card("a")->menu();
        for (QAction* action : menu->actions()) {
            if (action->text() == "Delete") {
                action->trigger();
            }
        }
        auto* dialog = screen->window()->findChild<norrin::NorrinDialog*>("deleteAccountDialog");
        return dialog;
    };
    norrin::NorrinDialog* dialog = chooseDelete();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(labelTexts(dialog).contains("Delete account?"));
    EXPECT_TRUE(labelTexts(dialog).contains("GitHub · me"));
    QTest::mouseClick(findByName<QPushButton>(dialog, "Cancel")
                          ? findByName<QPushButton>(dialog, "Cancel")
                          : dialog->findChildren<QPushButton*>().first(),
                      Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_NE(card("a"), nullptr);

    dialog = chooseDelete();
    ASSERT_NE(dialog, nullptr);
    QPushButton* yes = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Delete") {
            yes = button;
        }
    }
    ASSERT_NE(yes, nullptr);
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card("a") == nullptr; }, 5000));
    EXPECT_NE(card("b"), nullptr);
    EXPECT_TRUE(labelTexts(screen.get()).contains("1 secured account"));
}

TEST_F(HomeScreenTest, EmptyVaultShowsTheHowToWithButtonsFollowingTheRoutes) {
    open({});
    EXPECT_EQ(screen->bodyState(), "empty");
    const QStringList texts = labelTexts(screen.get());
    EXPECT_TRUE(texts.contains("A quiet vault for living codes"));
    EXPECT_TRUE(texts.contains("How to use Corvane"));
    QToolButton* add = findByName<QToolButton>(screen.get(), "Add account");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(findByName<QToolButton>(screen.get(), "Passwords")->isEnabled());
    EXPECT_FALSE(screen->scanDock()->isEnabled());

    int opened = 0;
    HomeScreen::Routes routes;
    routes.addAccount = [&] { ++opened; };
    screen->setRoutes(routes);
    EXPECT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(findByName<QAbstractButton>(screen.get(), "2 · Scan or import the image"),
                      Qt::LeftButton);
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(findByName<QToolButton>(screen.get(), "Settings")->isEnabled());
}

// The camera list is read ahead of a scan, once, and only after the accounts have been drawn.
TEST_F(HomeScreenTest, TheCameraIsPrewarmedOnceTheAccountsHaveBeenDrawn) {
    int prewarms = 0;
    HomeScreen::Routes routes;
    routes.prewarmCamera = [&] { ++prewarms; };
    open({totpAccount("a", "Mail")}, routes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prewarms > 0; }, 5000));
    QTest::qWait(50);
    screen->update();
    QTest::qWait(50);
    EXPECT_EQ(prewarms, 1);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The frame that brings the cards paints the body: the header, with nothing new to show, is not
// painted again (its title stands for it), and the hooks waiting for that frame still run.
TEST_F(HomeScreenTest, TheCardsFrameLeavesTheHeaderAlone) {
    VaultContents contents;
    contents.accounts = {totpAccount("a", "Mail")};
    fixture.seed(contents);
    fixture.vaultKeyGate.close();
    int prewarms = 0;
    HomeScreen::Routes routes;
    routes.prewarmCamera = [&] { ++prewarms; };
    screen = std::make_unique<HomeScreen>(fixture.container(), std::move(routes));
    screen->resize(480, 900);
    QLabel* title = nullptr;
    for (QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->text() == "Corvane") {
            title = label;
        }
    }
    ASSERT_NE(title, nullptr);
    auto* titlePaints = new PaintCounter(title);
    screen->show();
    // The first frame, then the screen waiting for the vault with its providers read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlePaints->count > 0 && prewarms > 0; }, 5000));
    ASSERT_EQ(screen->bodyState(), "loading");
    titlePaints->count = 0;
    fixture.vaultKeyGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyState() == "list"; }, 5000));
    const std::vector<AccountCard*> cards = screen->vaultList()->visibleCards();
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cards.front()->paintCount() > 0; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(titlePaints->count, 0);
}

TEST_F(HomeScreenTest, UnopenableVaultShowsTheErrorPanelOnly) {
    fixture.breakVault();
    open({});
    EXPECT_EQ(screen->bodyState(), "error");
    auto* text = screen->findChild<QLabel*>("vaultErrorText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(
        text->text(),
        "Corvane could not open the encrypted vault.\n\nBad state: Encrypted vault exists but its "
        "OS-protected key is unavailable\n\nNo plaintext fallback was used.");
}

TEST_F(HomeScreenTest, RingFollowsReducedMotion) {
    open({totpAccount("a", "GitHub")});
    SmoothTotpRing* ring = card("a")->ring();
    EXPECT_TRUE(ring->isTicking());
    norrin::MotionPreference::instance().setReduceMotion(true);
    EXPECT_FALSE(ring->isTicking());
    EXPECT_FALSE(screen->scanDock()->isSpinning());
    // 20 s into the step: 10 of 30 seconds left.
    EXPECT_DOUBLE_EQ(ring->fraction(), 10.0 / 30.0);
    fixture.time->advance(1000ms);
    EXPECT_DOUBLE_EQ(ring->fraction(), 9.0 / 30.0);
    norrin::MotionPreference::instance().setReduceMotion(false);
    EXPECT_TRUE(ring->isTicking());
}

// The ring keeps the picture of its background and track between frames: a change of colour or
// background must show in the next frame, and rings of other colours must not share it.
TEST(SmoothTotpRingLook, TheTrackFollowsTheColourAndTheBackground) {
    ManualScheduler time(instantFromEpochSeconds(1'700'000'000));
    // Not shown, so no frame clock moves it: with no time left there is no arc over the track.
    SmoothTotpRing violet(time, 30);
    SmoothTotpRing teal(time, 30);
    for (SmoothTotpRing* ring : {&violet, &teal}) {
        ring->setSecondFraction(0.0);
    }
    violet.setColor(QColor(0x7C, 0x6F, 0xF0));
    teal.setColor(QColor(0x1F, 0x9E, 0x8C));
    // The top of the track, and a corner the track does not reach.
    const QPoint track(SmoothTotpRing::kSide / 2, 2);
    const QPoint corner(0, 0);
    const auto pixel = [](SmoothTotpRing& ring, QPoint at) {
        return ring.grab().toImage().pixelColor(at);
    };
    const QColor violetTrack = pixel(violet, track);
    const QColor tealTrack = pixel(teal, track);
    EXPECT_GT(violetTrack.blue(), violetTrack.green());
    EXPECT_GT(tealTrack.green(), tealTrack.red());
    EXPECT_EQ(pixel(violet, corner), QColor(Qt::white));

    violet.setColor(QColor(0x1F, 0x9E, 0x8C));
    EXPECT_EQ(pixel(violet, track), tealTrack);
    violet.setBackground(QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(pixel(violet, corner), QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(pixel(teal, corner), QColor(Qt::white));
}

// The dock keeps the picture of its jewel between frames: pressing shrinks the jewel, and the
// picture must follow.
TEST(ScanJewelDockLook, PressingShrinksTheJewel) {
    ScanJewelDock dock;
    const QPoint rim(ScanJewelDock::kSide / 2 + 36, ScanJewelDock::kSide / 2);
    const QColor released = dock.grab().toImage().pixelColor(rim);
    dock.setDown(true);
    const QColor pressed = dock.grab().toImage().pixelColor(rim);
    // 36 units from the centre lies the deep violet of the jewel's edge; around a pressed jewel,
    // only the light glow.
    EXPECT_LT(released.lightness(), 170) << qPrintable(released.name());
    EXPECT_GT(pressed.lightness(), 200) << qPrintable(pressed.name());
    dock.setDown(false);
    EXPECT_EQ(dock.grab().toImage().pixelColor(rim), released);
}

}  // namespace
}  // namespace corvane
