/*
 * Runs the home page: a top bar of route buttons, a stacked body that shows a loading, error,
 * empty-state or account-list page, and a scan dock that floats over the body's bottom edge with a
 * fade under it. The constructor builds only the bar, the loading page and the dock. The first
 * paint queues attach, which builds the list and connects the account, ticker, settings and
 * code-reveal notifiers. Each accounts change runs showAccounts, which builds the error or empty
 * page only when first needed and switches to it. A later paint emits contentShown once and
 * prewarms the camera; buttons follow whichever routes are set.
 */
#include "screens/home_screen.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "norrin_ui/app_icon.h"
#include "norrin_ui/bird_loader.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/round_icon_button.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/theme.h"
#include "screens/scan_jewel_dock.h"
#include "screens/vault_list.h"
#include "state/accounts_notifier.h"
#include "state/boundary_ticker.h"
#include "state/code_reveal_notifier.h"
#include "state/provider_container.h"
#include "state/settings_notifier.h"

namespace corvane {
namespace {

using norrin::NorrinTheme;
namespace colors = norrin::colors;

// Space kept free under the list and the empty state for the dock.
constexpr int kDockSpace = ScanJewelDock::kSide + 16;

QLabel* textLabel(const QString& text, double size, int weight, QRgb color, double spacing = 0.0) {
    return norrin::themedLabel(text, size, weight, color, spacing);
}

// The application icon, or null when it cannot load.
QPixmap appIcon(int side) {
    // Without a QGuiApplication object the icon is loaded for a device pixel ratio of 1.0.
    return norrin::AppIcon::pixmap(side, qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0);
}

// The hero's artwork: the application icon in a circle with two orbit rings.
class HeroMark : public QWidget {
  public:
    // setSide can run again after construction (EmptyColumn switches between 84 and 128), and it
    // reloads the icon at half the side each time so the pixmap matches the new size.
    explicit HeroMark(int side) { setSide(side); }
    void setSide(int side) {
        side_ = side;
        setFixedSize(side, side);
        icon_ = appIcon(side / 2);
        update();
    }

  protected:
    // Everything scales with r, half the side. For side 128, r is 64: the outer ring has radius
    // 62, the dashed ring 49.92 and the disc 37.12. The icon box is 64 × 64 around the centre, the
    // same size setSide loaded the pixmap at, so the icon is not rescaled.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const double r = side_ / 2.0;
        painter.setPen(
            QPen(NorrinTheme::withOpacity(QColor::fromRgba(colors::kViolet), 0.22), 1.2));
        painter.drawEllipse(centre, r - 2, r - 2);
        painter.setPen(QPen(NorrinTheme::withOpacity(QColor::fromRgba(colors::kSky), 0.30), 1.2,
                            Qt::DashLine));
        painter.drawEllipse(centre, r * 0.78, r * 0.78);
        // Two small moons on the orbits.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colors::kPink));
        // The pink moon sits at 45° on a circle of radius r × 0.99. The mint one sits at r × 0.79
        // from the centre, close to the dashed ring.
        painter.drawEllipse(centre + QPointF(r * 0.70, -r * 0.70), 4.5, 4.5);
        painter.setBrush(QColor::fromRgba(colors::kMint));
        painter.drawEllipse(centre + QPointF(-r * 0.78, r * 0.12), 3.5, 3.5);
        QRadialGradient disc(centre, r * 0.6);
        disc.setColorAt(0.0, QColor(255, 255, 255));
        disc.setColorAt(1.0, QColor::fromRgba(colors::kTints[0]));
        painter.setBrush(disc);
        painter.setPen(QPen(QColor::fromRgba(colors::kStrokeLight), 1.0));
        painter.drawEllipse(centre, r * 0.58, r * 0.58);
        const QRectF box(centre.x() - r / 2, centre.y() - r / 2, r, r);
        if (!icon_.isNull()) {
            painter.drawPixmap(box.toRect(), icon_);
        } else {
            norrin::MaterialIcons::paint(painter, box, QStringLiteral("shield"),
                                         QColor::fromRgba(colors::kViolet), r * 0.8);
        }
    }

  private:
    int side_ = 120;
    QPixmap icon_;
};

// One tappable how-to step.
class StepTile : public QAbstractButton {
  public:
    StepTile(int number, const QString& title, const QString& text, QRgb accent)
        : number_(number), title_(title), text_(text), accent_(QColor::fromRgba(accent)) {
        // The accessible name reads like the painted title line, for example "2 · Scan or import
        // the image".
        setAccessibleName(QString::number(number) + QStringLiteral(" · ") + title);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(78);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The hint assumes a 420-wide tile. The layout asks heightForWidth for the width it actually
    // gives.
    QSize sizeHint() const override { return {420, heightFor(420)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width); }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        // The lighter hover fill shows only while the tile is enabled. A disabled tile, whose
        // route is unset, keeps the plain translucent white.
        painter.fillPath(shape, underMouse() && isEnabled() ? QColor(0xF6, 0xF4, 0xFD)
                                                            : QColor(255, 255, 255, 200));
        painter.setPen(QPen(QColor::fromRgba(colors::kStrokeLight), 1.0));
        painter.drawPath(shape);
        const QRectF badge(14, 16, 34, 34);
        painter.setPen(Qt::NoPen);
        painter.setBrush(NorrinTheme::withOpacity(accent_, 0.16));
        painter.drawRoundedRect(badge, 12, 12);
        painter.setPen(accent_);
        painter.setFont(NorrinTheme::font(15, 800));
        painter.drawText(badge, Qt::AlignCenter, QString::number(number_));
        // The text column starts at 62: the badge's 14 left margin plus its 34 width plus a 14
        // gap. A 14 right padding is taken off the width.
        const int left = 62;
        painter.setPen(QColor::fromRgba(colors::kInkLight));
        painter.setFont(NorrinTheme::font(15, 700));
        painter.drawText(QRect(left, 12, width() - left - 14, 22), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::number(number_) + QStringLiteral(" · ") + title_);
        painter.setPen(QColor::fromRgba(colors::kMutedLight));
        painter.setFont(NorrinTheme::font(13, 400));
        painter.drawText(QRect(left, 36, width() - left - 14, height() - 42),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
    }
    // The fill depends on underMouse, so entering and leaving must repaint.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

  private:
    // This must match paintEvent's layout. The text width is width − 76 (62 left plus 14 right),
    // never below 40. The height is 36 above the text, plus the wrapped height, plus 14 below,
    // with 78 as the minimum. Example: at width 420 the text wraps in 344 pixels. Two lines of
    // about 17 give 36 + 34 + 14 = 84.
    int heightFor(int width) const {
        const QFontMetrics metrics(NorrinTheme::font(13, 400));
        const QRect text = metrics.boundingRect(QRect(0, 0, std::max(40, width - 76), 1000),
                                                Qt::TextWordWrap, text_);
        return std::max(78, 36 + text.height() + 14);
    }
    int number_;
    QString title_;
    QString text_;
    QColor accent_;
};

// The chip is the accent at 12% opacity with a 35% border. The icon and words use the accent
// darkened to 135%. The style sheet's #trustChip selector keeps the rule on the frame only, so the
// child labels get no border or background.
QWidget* trustChip(const QString& text, const QString& icon, QRgb accent) {
    const QColor color = QColor::fromRgba(accent);
    const QColor ink = color.darker(135);
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("trustChip"));
    chip->setStyleSheet(QStringLiteral("#trustChip { background: %1; border: 1px solid %2;"
                                       " border-radius: 13px; }")
                            .arg(NorrinTheme::withOpacity(color, 0.12).name(QColor::HexArgb),
                                 NorrinTheme::withOpacity(color, 0.35).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(5);
    // The icon is a picture centred on the text's line: as a glyph of the icon font inside the
    // text it would sit on the text's baseline, above the words.
    auto* glyph = new QLabel(chip);
    glyph->setPixmap(norrin::MaterialIcons::icon(icon, ink, 14).pixmap(14, 14));
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    auto* words = new QLabel(text, chip);
    words->setFont(NorrinTheme::font(12.5, 700));
    QPalette palette = words->palette();
    palette.setColor(QPalette::WindowText, ink);
    words->setPalette(palette);
    row->addWidget(words, 0, Qt::AlignVCenter);
    return chip;
}

// The fade of the page colour under the scan dock; takes no input.
class DockFade : public QWidget {
  public:
    // The fade only paints. Mouse events pass through it to the list or page beneath.
    DockFade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

  protected:
    // The fade is fully transparent at the top, 92% page colour at 55% of its height, and opaque
    // at the bottom. Cards scrolled under the dock fade out instead of being cut off.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        QLinearGradient under(0, 0, 0, height());
        under.setColorAt(0.0, NorrinTheme::withOpacity(QColor::fromRgba(colors::kPageLight), 0.0));
        under.setColorAt(0.55,
                         NorrinTheme::withOpacity(QColor::fromRgba(colors::kPageLight), 0.92));
        under.setColorAt(1.0, QColor::fromRgba(colors::kPageLight));
        painter.fillRect(rect(), under);
    }
};

// The empty state's column: compact artwork and spacing below 640 units of height.
class EmptyColumn : public QWidget {
  public:
    HeroMark* mark = nullptr;
    QVBoxLayout* layout = nullptr;
    // Called with the scroll area's height on every resize. Below 640 the artwork shrinks to 84
    // and the spacing to 10; otherwise they are 128 and 16. Both mark and layout must be set
    // before the first call.
    void applyHeight(int available) {
        const bool compact = available < 640;
        mark->setSide(compact ? 84 : 128);
        layout->setSpacing(compact ? 10 : 16);
    }
};

class EmptyScroll : public QScrollArea {
  public:
    EmptyColumn* column = nullptr;

  protected:
    // The column is assigned only after buildEmptyState finishes, so resizes before that are
    // skipped.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        if (column != nullptr) {
            column->applyHeight(height());
        }
    }
};

}  // namespace

// buildTopBar must run before updateRouteButtons, which dereferences the three buttons it creates.
HomeScreen::HomeScreen(ProviderContainer& container, Routes routes, QWidget* parent)
    : QWidget(parent), container_(container), routes_(std::move(routes)) {
    setObjectName(QStringLiteral("homeScreen"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTopBar());

    body_ = new QStackedWidget;
    body_->setAutoFillBackground(false);

    loadingPage_ = new QWidget;
    loadingPage_->setAttribute(Qt::WA_TransparentForMouseEvents);  // see showPage
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new norrin::BirdLoader(40, QStringLiteral("Loading")), 0,
                             Qt::AlignCenter);
    loadingLayout->addStretch(1);
    // The spacer keeps the loader centred in the space above the dock rather than behind it.
    loadingLayout->addSpacing(kDockSpace);
    body_->addWidget(loadingPage_);

    layout->addWidget(body_, 1);

    // The fade and the dock are children of the screen, not of the layout, so they float over the
    // body. placeDock gives them their geometry on each resize.
    dockFade_ = new DockFade(this);
    dock_ = new ScanJewelDock(this);
    // A dock click prewarms the camera before opening the scan. Either route may be unset, and
    // each is checked on its own.
    connect(dock_, &ScanJewelDock::clicked, this, [this] {
        if (routes_.prewarmCamera) {
            routes_.prewarmCamera();
        }
        if (routes_.scanSignIn) {
            routes_.scanSignIn();
        }
    });
    body_->setCurrentWidget(loadingPage_);
    updateRouteButtons();
}

HomeScreen::~HomeScreen() = default;

// Replacing the routes re-enables or disables every control to match the new set.
void HomeScreen::setRoutes(Routes routes) {
    routes_ = std::move(routes);
    updateRouteButtons();
}

// A control is enabled only when its route is set. addAccountActions_ fills in only when the empty
// state is built, so showAccounts calls this again at that point.
void HomeScreen::updateRouteButtons() {
    addButton_->setEnabled(static_cast<bool>(routes_.addAccount));
    passwordsButton_->setEnabled(static_cast<bool>(routes_.passwords));
    settingsButton_->setEnabled(static_cast<bool>(routes_.settings));
    dock_->setEnabled(static_cast<bool>(routes_.scanSignIn));
    for (QWidget* action : addAccountActions_) {
        action->setEnabled(static_cast<bool>(routes_.addAccount));
    }
}

// The bottom margin of kDockSpace keeps the last line clear of the dock. The 1 : 100 : 1 stretches
// give the text nearly the full width, and the text never grows wider than 520.
QWidget* HomeScreen::buildErrorPage() {
    // The text takes the height its wrapped lines need (a label placed with an alignment would
    // keep the height of its one-line hint and cut the last paragraph), and the page scrolls
    // when even that does not fit.
    auto* errorScroll = new QScrollArea;
    errorScroll->setFrameShape(QFrame::NoFrame);
    errorScroll->setWidgetResizable(true);
    errorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    errorScroll->viewport()->setAutoFillBackground(false);
    auto* errorColumn = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorColumn);
    errorLayout->setContentsMargins(32, 16, 32, kDockSpace);
    errorText_ = textLabel(QString(), 15, 500, colors::kInkLight);
    errorText_->setObjectName(QStringLiteral("vaultErrorText"));
    errorText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorText_->setMaximumWidth(520);
    errorText_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* errorRow = new QHBoxLayout;
    errorRow->addStretch(1);
    errorRow->addWidget(errorText_, 100);
    errorRow->addStretch(1);
    errorLayout->addStretch(1);
    errorLayout->addLayout(errorRow);
    errorLayout->addStretch(1);
    errorScroll->setWidget(errorColumn);
    return errorScroll;
}

// When the application icon cannot load, the empty label is deleted and a pastel shield stands in
// its place.
QWidget* HomeScreen::buildTopBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 18, 24, 10);
    row->setSpacing(12);
    auto* mark = new QLabel;
    const QPixmap icon = appIcon(44);
    if (!icon.isNull()) {
        mark->setPixmap(icon);
        mark->setFixedSize(44, 44);
        row->addWidget(mark);
    } else {
        delete mark;
        row->addWidget(
            norrin::settingsPastelIcon(QStringLiteral("shield"), QStringLiteral("brand")));
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(textLabel(QStringLiteral("Corvane"), 22, 800, colors::kInkLight, -0.3));
    titles->addWidget(
        textLabel(QStringLiteral("Your private vault"), 13, 500, colors::kMutedLight));
    row->addLayout(titles);
    row->addStretch(1);
    addButton_ = norrin::roundIconButton(QStringLiteral("add"), QStringLiteral("Add account"));
    passwordsButton_ = norrin::roundIconButton(QStringLiteral("key"), QStringLiteral("Passwords"));
    settingsButton_ =
        norrin::roundIconButton(QStringLiteral("settings"), QStringLiteral("Settings"));
    addButton_->setObjectName(QStringLiteral("addAccountButton"));
    passwordsButton_->setObjectName(QStringLiteral("passwordsButton"));
    settingsButton_->setObjectName(QStringLiteral("settingsButton"));
    // Each click re-checks its route, since setRoutes can clear one while its button is still
    // shown.
    connect(addButton_, &QToolButton::clicked, this, [this] {
        if (routes_.addAccount) {
            routes_.addAccount();
        }
    });
    connect(passwordsButton_, &QToolButton::clicked, this, [this] {
        if (routes_.passwords) {
            routes_.passwords();
        }
    });
    connect(settingsButton_, &QToolButton::clicked, this, [this] {
        if (routes_.settings) {
            routes_.settings();
        }
    });
    row->addWidget(addButton_);
    row->addWidget(passwordsButton_);
    row->addWidget(settingsButton_);
    return bar;
}

// The first button and all three step tiles lead to the same add-account route. Each is recorded
// in addAccountActions_ so updateRouteButtons can disable them together.
QWidget* HomeScreen::buildEmptyState() {
    auto* scroll = new EmptyScroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new EmptyColumn;
    column->setMaximumWidth(520);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 8, 20, kDockSpace);
    column->layout = layout;
    auto openAdd = [this] {
        if (routes_.addAccount) {
            routes_.addAccount();
        }
    };

    // Hero card.
    auto* hero = new norrin::SettingsSurface(nullptr, QMargins(24, 22, 24, 22));
    hero->contentLayout()->setSpacing(12);
    // The hero mark starts at full size. EmptyScroll's first resize makes it compact on short
    // windows.
    column->mark = new HeroMark(128);
    hero->contentLayout()->addWidget(column->mark, 0, Qt::AlignHCenter);
    QLabel* title = textLabel(QStringLiteral("A quiet vault for living codes"), 22, 800,
                              colors::kInkLight, -0.3);
    title->setAlignment(Qt::AlignCenter);
    hero->contentLayout()->addWidget(title);
    QLabel* text =
        textLabel(QStringLiteral("Codes stay on this device. Enroll with a Chirply circular visual "
                                 "code — ordinary QR and otpauth links are rejected."),
                  14, 400, colors::kMutedLight);
    text->setAlignment(Qt::AlignCenter);
    hero->contentLayout()->addWidget(text);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addStretch(1);
    chips->addWidget(
        trustChip(QStringLiteral("Encrypted vault"), QStringLiteral("lock"), colors::kViolet));
    chips->addWidget(
        trustChip(QStringLiteral("On-device"), QStringLiteral("devices"), colors::kMint));
    chips->addWidget(
        trustChip(QStringLiteral("Circular codes"), QStringLiteral("auto_awesome"), colors::kPink));
    chips->addStretch(1);
    hero->contentLayout()->addLayout(chips);
    auto* first = new QPushButton(QStringLiteral("Add your first account"));
    first->setProperty("norrinVariant", "filled");
    first->setMinimumHeight(48);
    first->setCursor(Qt::PointingHandCursor);
    connect(first, &QPushButton::clicked, this, openAdd);
    addAccountActions_.append(first);
    hero->contentLayout()->addSpacing(4);
    hero->contentLayout()->addWidget(first);
    layout->addWidget(hero);

    // How-to card.
    auto* howTo = new norrin::SettingsSurface(nullptr, QMargins(20, 20, 20, 20));
    howTo->contentLayout()->setSpacing(10);
    howTo->contentLayout()->addWidget(
        textLabel(QStringLiteral("How to use Corvane"), 17, 800, colors::kInkLight));
    howTo->contentLayout()->addWidget(
        textLabel(QStringLiteral("Three quiet steps — then codes appear here every 30 seconds."),
                  13.5, 400, colors::kMutedLight));
    const struct {
        const char* title;
        const char* text;
        QRgb accent;
    } steps[] = {
        {"Open a circular visual code",
         "In Chirply (or another Corvane-aware app), show the enrollment code — not a square QR.",
         colors::kViolet},
        {"Scan or import the image",
         "Tap Add account, then scan with the camera or pick the code from your gallery.",
         colors::kSky},
        {"Copy the rotating code",
         "When you sign in, copy the 6-digit code from this home screen. It refreshes "
         "automatically.",
         colors::kMint},
    };
    // Numbering starts at 1, so the tiles read 1, 2 and 3 in array order.
    int number = 1;
    for (const auto& step : steps) {
        auto* tile = new StepTile(number++, QString::fromUtf8(step.title),
                                  QString::fromUtf8(step.text), step.accent);
        connect(tile, &QAbstractButton::clicked, this, openAdd);
        addAccountActions_.append(tile);
        howTo->contentLayout()->addWidget(tile);
    }
    layout->addWidget(howTo);
    layout->addStretch(1);

    auto* holder = new QWidget;
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(column);
    scroll->setWidget(holder);
    // Set last, so the first applyHeight sees a finished column with mark and layout already
    // assigned.
    scroll->column = column;
    return scroll;
}

// paintEvent queues this call on every paint until it runs, so several calls can be pending. Only
// the first does anything.
void HomeScreen::attach() {
    if (attached_) {
        return;
    }
    attached_ = true;
    AccountCardActions actions;
    actions.edit = [this](const AuthAccount& account) {
        if (routes_.editAccount) {
            routes_.editAccount(account);
        }
    };
    actions.message = [this](const QString& text) { emit message(text); };
    // The selection haptic only counts calls in haptics_.
    actions.selectionHaptic = [this] { ++haptics_; };
    list_ = new VaultList(container_, std::move(actions), kDockSpace);
    body_->addWidget(list_);

    AccountsNotifier& accounts = container_.accountsProvider();
    connect(&accounts, &Notifier::changed, this, &HomeScreen::showAccounts);
    BoundaryTicker& ticker = container_.boundaryTickerProvider();
    // Each ticker tick passes its instant to the list. A change in settings or code reveal
    // re-ticks with the ticker's current value, so the cards redraw at once rather than at the
    // next boundary.
    connect(&ticker, &BoundaryTicker::tick, this, [this](Instant now) { list_->tick(now); });
    auto refreshNow = [this] { list_->tick(container_.boundaryTickerProvider().value()); };
    connect(&container_.settingsProvider(), &Notifier::changed, this, refreshNow);
    connect(&container_.codeRevealProvider(), &Notifier::changed, this, refreshNow);
    showAccounts();
    // The camera list is not needed before the cards are on screen.
    cameraPrewarmDue_ = true;
    updateBody();
}

// Three cases: an error shows the error page with the error text, a value shows the list or the
// empty state, and anything else shows the loader.
void HomeScreen::showAccounts() {
    const AccountsNotifier::Value& value = container_.accountsProvider().value();
    if (value.hasError()) {
        if (errorPage_ == nullptr) {
            // Built when first needed: most starts never show it.
            errorPage_ = buildErrorPage();
            body_->addWidget(errorPage_);
        }
        errorText_->setText(QStringLiteral("Corvane could not open the encrypted vault.\n\n") +
                            QString::fromStdString(value.errorText()) +
                            QStringLiteral("\n\nNo plaintext fallback was used."));
        showPage(errorPage_);
    } else if (const auto* accounts = value.valueOrNull()) {
        // While a change is being saved the earlier list stays on screen.
        list_->setAccounts(*accounts);
        // The empty page is built on the first empty value. Routes are re-applied so its new
        // buttons and tiles get the right enabled state.
        if (accounts->empty() && emptyPage_ == nullptr) {
            // Built when first needed: most starts never show it.
            emptyPage_ = buildEmptyState();
            body_->addWidget(emptyPage_);
            updateRouteButtons();
        }
        // The cast gives the conditional one common pointer type.
        showPage(accounts->empty() ? emptyPage_ : static_cast<QWidget*>(list_));
    } else {
        showPage(loadingPage_);
    }
    // The first time a page other than the loader becomes current, a repaint is requested.
    // paintEvent then emits contentShown once.
    if (body_->currentWidget() != loadingPage_ && !contentShownSent_) {
        contentShownDue_ = true;
        updateBody();
    }
}

void HomeScreen::updateBody() {
    // Only the body has anything new to show, so the header and its buttons are not painted
    // again. This screen paints only where no opaque widget covers it: where it cannot paint
    // in the body, the whole screen is asked for.
    const QRegion paintable = visibleRegion() & body_->geometry();
    // The region is empty when the body is entirely covered or the screen is not visible. A
    // whole-screen update is the fallback then.
    if (paintable.isEmpty()) {
        update();
    } else {
        update(paintable);
    }
}

void HomeScreen::showPage(QWidget* page) {
    // Re-showing the current page returns early and sends no posted layout events.
    if (body_->currentWidget() == page) {
        return;
    }
    // Each widget shown in a visible window, and each hidden one the pointer was last over, asks
    // the window system where the pointer is (for enter and leave events): a round trip, and a
    // long one while the window system is still busy with the frame before. The loading page
    // takes no pointer events, so hiding it asks nothing; the new page settles its layout while
    // hidden, so its scroll bar shows with it instead of asking again a moment later.
    QCoreApplication::sendPostedEvents(page, QEvent::LayoutRequest);
    body_->setCurrentWidget(page);
}

QString HomeScreen::bodyState() const {
    QWidget* current = body_->currentWidget();
    // The null checks keep a page that is not built yet, and so null, from ever matching. Any page
    // not recognised counts as "loading".
    if (current == errorPage_ && errorPage_ != nullptr) {
        return QStringLiteral("error");
    }
    if (current == emptyPage_ && emptyPage_ != nullptr) {
        return QStringLiteral("empty");
    }
    if (current == list_ && list_ != nullptr) {
        return QStringLiteral("list");
    }
    return QStringLiteral("loading");
}

// The list, empty and error pages are created after the dock and join the focus chain after it.
// The order is therefore repaired before every Tab move.
bool HomeScreen::focusNextPrevChild(bool next) {
    keepDockLastInTabOrder();
    return QWidget::focusNextPrevChild(next);
}

void HomeScreen::keepDockLastInTabOrder() {
    QWidget* last = nullptr;
    // The walk follows the chain from this screen until it comes back round, and keeps the last
    // descendant that is not the dock.
    for (QWidget* widget = nextInFocusChain(); widget != this && widget != nullptr;
         widget = widget->nextInFocusChain()) {
        if (widget != dock_ && isAncestorOf(widget)) {
            last = widget;
        }
    }
    // setTabOrder is called only when the dock does not already follow that widget, so an ordered
    // chain is left as it is.
    if (last != nullptr && last->nextInFocusChain() != dock_) {
        QWidget::setTabOrder(last, dock_);
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDock();
}

// The fade is kSide + 40 tall across the full width at the bottom. The dock is centred
// horizontally and sits 18 above the bottom edge. The fade is raised first and the dock second, so
// the dock stays on top of both the fade and the body.
void HomeScreen::placeDock() {
    const int fadeHeight = ScanJewelDock::kSide + 40;
    dockFade_->setGeometry(0, height() - fadeHeight, width(), fadeHeight);
    dock_->move((width() - ScanJewelDock::kSide) / 2, height() - ScanJewelDock::kSide - 18);
    dockFade_->raise();
    dock_->raise();
}

// WA_OpaquePaintEvent means nothing is cleared behind this paint, so the fill below must cover
// every pixel. Source composition writes the gradient without blending it with stale content.
void HomeScreen::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // The page colour with a soft light from the top left. Its stops are mixed with the page
    // colour beforehand, so the whole page is one opaque fill with nothing to blend.
    const QColor page = QColor::fromRgba(colors::kPageLight);
    QRadialGradient light(QPointF(area.width() * 0.2, area.height() * 0.05),
                          std::max(area.width(), area.height()) * 0.9);
    light.setColorAt(0.0, NorrinTheme::mix(page, QColor::fromRgba(colors::kViolet), 0.14));
    light.setColorAt(0.5, NorrinTheme::mix(page, QColor::fromRgba(colors::kSky), 0.07));
    light.setColorAt(1.0, page);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, light);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Four translucent circles.
    painter.setPen(Qt::NoPen);
    const struct {
        double x, y, r;
        QRgb color;
        double alpha;
    } circles[] = {{0.92, 0.10, 0.22, colors::kPink, 0.10},
                   {0.06, 0.55, 0.18, colors::kMint, 0.09},
                   {0.80, 0.78, 0.20, colors::kSky, 0.09},
                   {0.35, 0.95, 0.14, colors::kAmber, 0.10}};
    // Radii scale with the shorter side. For a 400 × 800 screen, scale is 400 and the pink circle
    // has radius 88, centred at (368, 80).
    const double scale = std::min(area.width(), area.height());
    for (const auto& circle : circles) {
        painter.setBrush(NorrinTheme::withOpacity(QColor::fromRgba(circle.color), circle.alpha));
        painter.drawEllipse(QPointF(area.width() * circle.x, area.height() * circle.y),
                            scale * circle.r, scale * circle.r);
    }
    // The providers are read only once the first frame is on screen.
    if (!attached_) {
        // A zero-delay timer runs attach after this paint finishes, so the first frame shows
        // before any provider is read.
        QTimer::singleShot(0, this, &HomeScreen::attach);
    }
    if (contentShownDue_) {
        // Both flags change before the timer is queued, so contentShown goes out once and only
        // after the paint that showed the content.
        contentShownDue_ = false;
        contentShownSent_ = true;
        QTimer::singleShot(0, this, &HomeScreen::contentShown);
    }
    if (cameraPrewarmDue_) {
        // The due flag is cleared first, so the camera is prewarmed once, after the paint that
        // follows attach.
        cameraPrewarmDue_ = false;
        QTimer::singleShot(0, this, [this] {
            if (routes_.prewarmCamera) {
                routes_.prewarmCamera();
            }
        });
    }
}

}  // namespace corvane
