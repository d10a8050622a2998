#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <map>
#include <string>
#include <vector>

#include "core/auth_account.h"
#include "core/clock.h"
#include "screens/account_card.h"

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ProviderContainer;

// The account list of the home screen: a search field hidden above the list (opened by pulling
// the list down at its top), the sections "Logins" and "Admin access" with a card per account,
// and the summary. Cards are kept across rebuilds; each tick only recomputes them.
class VaultList : public QScrollArea {
    Q_OBJECT
  public:
    // How far the list must be pulled down at its top to open the search.
    static constexpr double kPullToOpen = 36.0;
    // Duration of the search field's slide.
    static constexpr int kSearchSlideMs = 280;

    // A list reading `container`; `bottomSpace` stays free under the last row (the scan dock).
    VaultList(ProviderContainer& container, AccountCardActions actions, int bottomSpace,
              QWidget* parent = nullptr);
    ~VaultList() override;

    // Shows `accounts` (rebuilds the sections).
    void setAccounts(std::vector<AuthAccount> accounts);
    // The search text in force.
    const QString& searchText() const { return searchText_; }
    // The search field (made with its panel when first asked for or opened).
    QLineEdit* searchField();
    // True while the search field is open (or opening).
    bool isSearchOpen() const { return searchOpen_; }
    // Opens the search field unless it is open or moving.
    void openSearch();
    // Drops focus, clears the field and the search, and closes the field.
    void clearAndClose();
    // Adds a downward pull of `distance` units while the list is at its top; opens the search
    // once the pulls reach 36 units.
    void addPull(double distance);
    // Recomputes every card at `now` (the once-a-second work).
    void tick(Instant now);
    // The cards shown now, in display order (any cards still to be made are made first).
    std::vector<AccountCard*> visibleCards();
    // True while cards beyond the first screenful wait to be made (see rebuild()).
    bool hasCardsPending() const { return restPending_; }
    // Pull gathered at the top of the list in this gesture; the search opens at kPullToOpen.
    double pullDistance() const { return pull_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Lays out the sections for the accounts and the search in force. While the list is hidden
    // and `mayDefer`, only the cards that will be in view when it shows are made, and a
    // spacer holds the place of the rest: they are made once the list has painted (or a moment
    // later if it does not paint), so the first frame with cards waits for those alone.
    void rebuild(bool mayDefer = true);
    // Makes the cards left out by the last rebuild.
    void makePendingCards();
    // How many cards from the top fill `screens` times the height the list will have when it
    // shows in the space its parent gives it (1: those in view; 1.5: those within reach).
    int cardsFilling(double screens) const;
    bool atTop() const;
    // Height of the reach around the viewport (the viewport's, or the screen's before layout).
    int reachHeight() const;
    // True when the laid-out `card` lies within half a viewport's height of the viewport.
    bool inReach(const AccountCard* card) const;
    // Makes the controls of the cards within reach that have none yet.
    void buildControlsInReach();
    // While the rows are hidden, makes the controls of the leading cards that will be within
    // reach when they show (judged from the space the list fills), so they show with their cards.
    void buildControlsAhead();
    // Chains the cards' controls into the Tab order in display order.
    void orderTabs();
    void setSearchText(const QString& text);
    // Makes the search panel above the rows, closed, unless it is there already: most starts
    // never search, so the list shows without it.
    void buildSearchPanel();

    ProviderContainer& container_;
    AccountCardActions actions_;
    std::vector<AuthAccount> accounts_;
    std::map<std::string, AccountCard*> cards_;  // by account id
    std::vector<AccountCard*> shown_;
    QWidget* content_;
    QVBoxLayout* column_;
    QWidget* searchPanel_ = nullptr;
    QGraphicsOpacityEffect* searchFade_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QList<QWidget*> decorations_;  // section headers, summary, "no match" panel
    QVariantAnimation slide_;      // 0 closed … 1 open
    QString searchText_;
    bool searchOpen_ = false;
    double pull_ = 0.0;
    QPoint lastDrag_;
    bool dragging_ = false;
    bool restPending_ = false;
    QTimer restTimer_;  // makes the pending cards should the list not paint soon
};

}  // namespace corvane
