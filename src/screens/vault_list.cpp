#include "screens/vault_list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <set>

#include "core/vault_search.h"
#include "norrin_ui/content_width.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/theme.h"
#include "state/boundary_ticker.h"
#include "state/provider_container.h"

namespace corvane {
namespace {

constexpr int kSearchHeight = 60;
// Approximate heights of a section header and of the summary, for the place of pending rows.
constexpr int kHeaderHeight = 40;
constexpr int kSummaryHeight = 90;
// Pending cards are made this long after a rebuild should the list not have painted by then.
constexpr int kPendingCardsAtTheLatestMs = 250;

QLabel* styledLabel(const QString& text, double size, int weight, QRgb color,
                    double spacing = 0.0) {
    auto* label = new QLabel(text);
    label->setFont(norrin::NorrinTheme::font(size, weight, spacing));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
    return label;
}

// A soft rounded panel holding centred text (summary, "No matching accounts").
QWidget* softPanel(QWidget* first, QWidget* second = nullptr) {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("softPanel"));
    panel->setStyleSheet(QStringLiteral(
        "QFrame#softPanel { background: rgba(255,255,255,0.62); border: 1px solid #E9E4F5;"
        " border-radius: 20px; }"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(4);
    layout->addWidget(first, 0, Qt::AlignHCenter);
    if (second != nullptr) {
        layout->addWidget(second, 0, Qt::AlignHCenter);
    }
    return panel;
}

}  // namespace

VaultList::VaultList(ProviderContainer& container, AccountCardActions actions, int bottomSpace,
                     QWidget* parent)
    : QScrollArea(parent), container_(container), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("vaultList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The application's style sheet keeps scroll areas clear; the viewport paints nothing either.
    viewport()->setAutoFillBackground(false);

    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(20, 4, 20, bottomSpace);
    column_->setSpacing(0);

    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    column_->addWidget(rows_);
    column_->addStretch(1);
    setWidget(content_);
    // Clear whatever the style: setWidget has it fill its background.
    content_->setAutoFillBackground(false);
    norrin::keepContentWidth(this, column_, 20);

    slide_.setStartValue(0.0);
    slide_.setEndValue(1.0);
    slide_.setDuration(kSearchSlideMs);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        searchPanel_->setMaximumHeight(static_cast<int>(kSearchHeight * t));
        searchFade_->setOpacity(t);
        // Tab never lands in the field while it is closed and out of sight.
        const Qt::FocusPolicy policy = t > 0.0 ? Qt::StrongFocus : Qt::NoFocus;
        field_->setFocusPolicy(policy);
        clear_->setFocusPolicy(policy);
    });
    connect(&slide_, &QVariantAnimation::finished, this, [this] {
        if (searchOpen_) {
            field_->setFocus(Qt::OtherFocusReason);
        }
    });
    viewport()->installEventFilter(this);
    restTimer_.setSingleShot(true);
    connect(&restTimer_, &QTimer::timeout, this, &VaultList::makePendingCards);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!atTop()) {
            pull_ = 0.0;
        }
        buildControlsInReach();
    });
}

VaultList::~VaultList() = default;

void VaultList::buildSearchPanel() {
    if (searchPanel_ != nullptr) {
        return;
    }
    searchPanel_ = new QWidget;
    searchPanel_->setMaximumHeight(0);
    auto* searchLayout = new QHBoxLayout(searchPanel_);
    searchLayout->setContentsMargins(0, 4, 0, 8);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setPlaceholderText(QStringLiteral("Search accounts"));
    field_->setAccessibleName(QStringLiteral("Search accounts"));
    field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                Qt::ImhSensitiveData);
    field_->setMinimumHeight(46);
    field_->addAction(
        norrin::MaterialIcons::icon(QStringLiteral("search"),
                                    QColor::fromRgba(norrin::colors::kMutedLight), 20),
        QLineEdit::LeadingPosition);
    field_->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #E9E4F5; border-radius: 16px;"
        " padding: 0 10px; font-size: 15px; color: #1A1430; }"
        "QLineEdit:focus { border: 1.5px solid #7C6FF0; }"));
    clear_ = new QToolButton;
    clear_->setIcon(norrin::MaterialIcons::icon(QStringLiteral("close"),
                                                QColor::fromRgba(norrin::colors::kMutedLight), 20));
    clear_->setToolTip(QStringLiteral("Clear and close"));
    clear_->setAccessibleName(QStringLiteral("Clear and close"));
    clear_->setFixedSize(40, 40);
    clear_->setAutoRaise(true);
    clear_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 20px; background: #F1EEFB; }"));
    searchLayout->addWidget(field_, 1);
    searchLayout->addWidget(clear_);
    searchFade_ = new QGraphicsOpacityEffect(searchPanel_);
    searchFade_->setOpacity(0.0);
    searchPanel_->setGraphicsEffect(searchFade_);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != searchText_) {
            setSearchText(text);
        }
    });
    connect(clear_, &QToolButton::clicked, this, &VaultList::clearAndClose);
    column_->insertWidget(0, searchPanel_);
    searchPanel_->show();
    // Tab reaches the field and its button right after the list itself and before the cards, as
    // the list shows them. (The order is set while both take focus: Qt ignores it otherwise.)
    QWidget::setTabOrder(this, field_);
    QWidget::setTabOrder(field_, clear_);
    orderTabs();
    // Tab never lands in the field while it is closed and out of sight (see the slide).
    field_->setFocusPolicy(Qt::NoFocus);
    clear_->setFocusPolicy(Qt::NoFocus);
}

QLineEdit* VaultList::searchField() {
    buildSearchPanel();
    return field_;
}

int VaultList::reachHeight() const {
    // Before the list is laid out its viewport has no height yet: the screen's stands in.
    if (viewport()->height() > 0) {
        return viewport()->height();
    }
    const QScreen* screen = this->screen();
    return screen != nullptr ? screen->availableGeometry().height() : 0;
}

bool VaultList::inReach(const AccountCard* card) const {
    // Judged only once the layout has placed the card among rows of their full height (a first
    // pass may squeeze every card into the top of a list not yet grown).
    if (!card->testAttribute(Qt::WA_Resized) ||
        rows_->height() < rowsLayout_->minimumSize().height()) {
        return false;
    }
    // The viewport and half its height above and below it: cards a scroll step away are ready,
    // and the rest get their controls as scrolling brings them near.
    const int height = reachHeight();
    const QRect reach(rows_->mapFrom(viewport(), QPoint(0, -height / 2)),
                      QSize(viewport()->width(), height * 2));
    return card->geometry().intersects(reach);
}

void VaultList::buildControlsInReach() {
    for (AccountCard* card : shown_) {
        if (!card->hasControls() && inReach(card)) {
            card->buildControls();
        }
    }
    orderTabs();
}

int VaultList::cardsFilling(double screens) const {
    const QWidget* space = parentWidget();
    const int height = space != nullptr && space->height() > 0 ? space->height() : reachHeight();
    const int step = AccountCard::kHeight + rowsLayout_->spacing();
    return static_cast<int>(std::ceil(height * screens / step));
}

void VaultList::buildControlsAhead() {
    // Controls shown one by one on a visible card each cost a round trip to the window system
    // (Qt looks up the pointer for enter and leave events); made while the list is hidden, they
    // show with it at once.
    if (rows_->isVisible()) {
        return;
    }
    const std::size_t ahead = static_cast<std::size_t>(cardsFilling(1.5));
    for (std::size_t i = 0; i < shown_.size() && i < ahead; ++i) {
        shown_[i]->buildControls();
    }
    orderTabs();
}

void VaultList::orderTabs() {
    // Tab follows the cards as they are listed, whatever order their controls were made in.
    QWidget* previous = clear_;  // none until the search is first opened
    for (AccountCard* card : shown_) {
        for (QAbstractButton* control :
             card->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            if (previous != nullptr) {
                QWidget::setTabOrder(previous, control);
            }
            previous = control;
        }
    }
}

void VaultList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    buildControlsInReach();
}

bool VaultList::atTop() const {
    return verticalScrollBar()->value() <= 0;
}

void VaultList::setAccounts(std::vector<AuthAccount> accounts) {
    accounts_ = std::move(accounts);
    // Cards whose account is gone or changed are made again.
    std::map<std::string, AccountCard*> kept;
    std::map<std::string, const AuthAccount*> byId;
    for (const AuthAccount& account : accounts_) {
        byId.emplace(account.id, &account);
    }
    for (auto& [id, card] : cards_) {
        auto found = byId.find(id);
        if (found != byId.end() && *found->second == card->account()) {
            kept.emplace(id, card);
        } else {
            card->deleteLater();
            card->hide();
        }
    }
    cards_ = std::move(kept);
    rebuild();
}

void VaultList::setSearchText(const QString& text) {
    searchText_ = text;
    rebuild();
}

void VaultList::makePendingCards() {
    if (!restPending_) {
        return;
    }
    // Each card shown on its own in a visible list would lay the whole list out again and ask
    // the window system for the pointer; shown with their parent they cost one of each. (Not
    // while the keyboard is on a card: hiding the rows would move it.)
    const bool regroup = rows_->isVisible() && !rows_->isAncestorOf(QApplication::focusWidget());
    if (regroup) {
        rows_->hide();
    }
    rebuild(false);
    if (regroup) {
        rows_->show();
    }
}

void VaultList::rebuild(bool mayDefer) {
    restPending_ = false;
    restTimer_.stop();
    for (QWidget* decoration : decorations_) {
        decoration->deleteLater();
        decoration->hide();
    }
    decorations_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item;
    }
    // Cards shown before and after stay shown: hiding and showing them again would cost a round
    // trip to the window system each (Qt's enter and leave events) on every keystroke of a search.
    const std::vector<AccountCard*> shownBefore = std::move(shown_);
    shown_.clear();

    const std::vector<AuthAccount> filtered =
        filterVaultAccounts(accounts_, searchText_.toStdString());
    const VaultAccountGroups groups = groupVaultAccounts(filtered);
    const Instant now = container_.boundaryTickerProvider().value();
    // Past the budget nothing more is laid out; the place of what is left is only measured.
    const std::size_t budget = mayDefer && !isVisible()
                                   ? static_cast<std::size_t>(cardsFilling(1.0))
                                   : std::numeric_limits<std::size_t>::max();
    int pendingHeight = 0;
    auto header = [this, &budget, &pendingHeight](const QString& text) {
        if (shown_.size() >= budget) {
            pendingHeight += kHeaderHeight;
            return;
        }
        QLabel* label = styledLabel(text, 13, 800, norrin::colors::kMutedLight, 0.6);
        label->setContentsMargins(6, 14, 0, 4);
        decorations_.append(label);
        rowsLayout_->addWidget(label);
    };
    auto cards = [this, now, &budget, &pendingHeight](const std::vector<AuthAccount>& group) {
        for (const AuthAccount& account : group) {
            if (shown_.size() >= budget) {
                pendingHeight += AccountCard::kHeight + rowsLayout_->spacing();
                continue;
            }
            AccountCard*& card = cards_[account.id];
            if (card == nullptr) {
                card = new AccountCard(container_, account, actions_, rows_);
                // Placing a card is when it may come within reach of the viewport.
                card->installEventFilter(this);
            }
            card->refresh(now);
            rowsLayout_->addWidget(card);
            card->show();
            shown_.push_back(card);
        }
    };
    if (!groups.regular.empty()) {
        header(QStringLiteral("Logins"));
        cards(groups.regular);
    }
    if (!groups.admin.empty()) {
        header(QStringLiteral("Admin access"));
        cards(groups.admin);
    }
    const bool searching = !searchText_.trimmed().isEmpty();
    if (filtered.empty() && searching) {
        QWidget* none = softPanel(styledLabel(QStringLiteral("No matching accounts"), 15, 600,
                                              norrin::colors::kMutedLight));
        none->setObjectName(QStringLiteral("noMatchPanel"));
        decorations_.append(none);
        rowsLayout_->addSpacing(12);
        rowsLayout_->addWidget(none);
    }
    if (pendingHeight > 0) {
        // Holds the scroll range steady until the rest is made (the summary's place included).
        restPending_ = true;
        rowsLayout_->addSpacing(pendingHeight + kSummaryHeight);
        restTimer_.start(kPendingCardsAtTheLatestMs);
    } else if (!searching) {
        const std::size_t count = accounts_.size();
        QLabel* line =
            styledLabel(QString::number(count) + QStringLiteral(" secured ") +
                            (count == 1 ? QStringLiteral("account") : QStringLiteral("accounts")),
                        15, 700, norrin::colors::kInkLight);
        line->setObjectName(QStringLiteral("summaryCount"));
        QLabel* below = styledLabel(QStringLiteral("Codes stay on this phone · refresh every 30s"),
                                    13, 400, norrin::colors::kMutedLight);
        QWidget* summary = softPanel(line, below);
        summary->setObjectName(QStringLiteral("vaultSummary"));
        decorations_.append(summary);
        rowsLayout_->addSpacing(12);
        rowsLayout_->addWidget(summary);
    }
    for (QWidget* decoration : decorations_) {
        decoration->show();
    }
    const std::set<AccountCard*> shownNow(shown_.begin(), shown_.end());
    for (AccountCard* card : shownBefore) {
        // A card whose account changed or went is hidden already, on its way out.
        const auto live = cards_.find(card->account().id);
        if (live != cards_.end() && live->second == card && shownNow.count(card) == 0) {
            card->hide();
        }
    }
    // Cards placed already get their controls now; the others as the layout places them.
    buildControlsInReach();
    buildControlsAhead();
}

void VaultList::tick(Instant now) {
    // The part of the rows in the viewport: only those cards ask for a repaint.
    const QRect inView(rows_->mapFrom(viewport(), QPoint(0, 0)), viewport()->size());
    for (AccountCard* card : shown_) {
        card->refresh(now, card->geometry().intersects(inView));
    }
}

std::vector<AccountCard*> VaultList::visibleCards() {
    makePendingCards();
    return shown_;
}

void VaultList::openSearch() {
    if (searchOpen_ || slide_.state() == QAbstractAnimation::Running) {
        return;
    }
    pull_ = 0.0;
    if (actions_.selectionHaptic) {
        actions_.selectionHaptic();
    }
    buildSearchPanel();
    searchOpen_ = true;
    slide_.setDirection(QAbstractAnimation::Forward);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    slide_.start();
}

void VaultList::clearAndClose() {
    if (field_ != nullptr) {
        field_->clearFocus();
        field_->clear();
    }
    if (!searchText_.isEmpty()) {
        setSearchText(QString());
    }
    if (!searchOpen_) {
        return;
    }
    searchOpen_ = false;
    slide_.stop();
    slide_.setDirection(QAbstractAnimation::Backward);
    slide_.setEasingCurve(QEasingCurve::InCubic);
    slide_.start();
}

void VaultList::addPull(double distance) {
    if (searchOpen_ || slide_.state() == QAbstractAnimation::Running) {
        return;
    }
    if (!atTop()) {
        pull_ = 0.0;
        return;
    }
    pull_ += distance;
    if (pull_ >= kPullToOpen) {
        openSearch();
    }
}

bool VaultList::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint && restPending_ && qobject_cast<AccountCard*>(watched) != nullptr) {
        // The first cards are going to the screen: the rest follow on the next turn, after the
        // frame has been handed over.
        restTimer_.start(0);
    }
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint) {
        if (auto* card = qobject_cast<AccountCard*>(watched);
            card != nullptr && !card->hasControls() && inReach(card)) {
            if (type == QEvent::Paint) {
                // Painted before it got its controls: they follow on the next turn, as widgets
                // are not made in the middle of a paint.
                QTimer::singleShot(0, card, [this, card] {
                    card->buildControls();
                    orderTabs();
                });
            } else {
                card->buildControls();
                orderTabs();
            }
        }
    }
    if (watched == viewport()) {
        switch (event->type()) {
            case QEvent::Wheel: {
                auto* wheel = static_cast<QWheelEvent*>(event);
                const double delta = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y()
                                                                   : wheel->angleDelta().y() / 8.0;
                if (delta > 0 && atTop()) {
                    addPull(delta);
                } else if (delta < 0) {
                    pull_ = 0.0;
                }
                if (wheel->phase() == Qt::ScrollEnd) {
                    pull_ = 0.0;
                }
                break;
            }
            case QEvent::MouseButtonPress: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                dragging_ = mouse->button() == Qt::LeftButton;
                lastDrag_ = mouse->position().toPoint();
                break;
            }
            case QEvent::MouseMove: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (dragging_) {
                    const int dy = mouse->position().toPoint().y() - lastDrag_.y();
                    lastDrag_ = mouse->position().toPoint();
                    if (dy > 0) {
                        addPull(dy);
                    }
                    // Dragging the list lets go of the keyboard.
                    if (field_ != nullptr) {
                        field_->clearFocus();
                    }
                }
                break;
            }
            case QEvent::MouseButtonRelease:
                dragging_ = false;
                pull_ = 0.0;  // the end of a gesture starts the count again
                break;
            default:
                break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace corvane
