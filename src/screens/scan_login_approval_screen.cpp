/*
 * Runs the approval page for a scanned sign-in request. open pushes a new screen and returns its
 * outcome through a promise that is settled on the closed signal. The constructor builds a stacked
 * body of loading and failure pages, ties refresh to the accounts provider and starts loadContext.
 * refresh then chooses a view from the loaded context and the accounts state; it builds the
 * approval page once and rebuilds its account area as the accounts change. Approve and reject run
 * as coroutines whose steps are guarded by lifetime_, and after each await they check alive before
 * touching the page. Both end in closeWith, which records the outcome, emits closed once and pops
 * the page. scanToSignIn chains the camera scan into this page.
 */
#include "screens/scan_login_approval_screen.h"

#include <QAbstractButton>
#include <QCoroFuture>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/error_message.h"
#include "norrin_ui/bird_loader.h"
#include "norrin_ui/content_width.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/settings_choice_picker.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/soft_shadow.h"
#include "norrin_ui/theme.h"
#include "platform/device_authenticator.h"
#include "scan_login/approval_challenge.h"
#include "scan_login/relying_party_directory.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/guarded_step.h"
#include "screens/screen_host.h"
#include "state/accounts_notifier.h"
#include "state/provider_container.h"

namespace corvane {
namespace {

// These texts appear on the failure page or as host messages, depending on the path.
const char* const kContextFailed =
    "This sign-in request could not be verified. It may have expired or come from an untrusted "
    "service.";
const char* const kVaultFailed =
    "Corvane could not open the encrypted account vault. This sign-in cannot be approved.";
const char* const kWrongCode = "That code does not match the website. Scan a new circle.";
const char* const kUnlockNeeded = "Unlock with your fingerprint or PIN to approve this sign-in.";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* textLabel(const QString& text, double size, int weight, QRgb color) {
    return norrin::themedLabel(text, size, weight, color);
}

// The pixmap is rendered at the same logical size as the fixed label, so the icon is not scaled by
// the layout.
QLabel* iconLabel(const QString& name, QRgb color, int size) {
    auto* label = new QLabel;
    label->setPixmap(
        norrin::MaterialIcons::icon(name, QColor::fromRgba(color), size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// A panel with an icon beside a column of texts.
norrin::SettingsSurface* iconCard(const QString& icon, QRgb iconColor, QWidget* column) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // The icon keeps its place at the top while the text column takes the remaining width.
    layout->addWidget(iconLabel(icon, iconColor, 26), 0, Qt::AlignTop);
    layout->addWidget(column, 1);
    return new norrin::SettingsSurface(row);
}

// The text for a failure of the sign-in service or the device: the error's own words.
QString humanized(const std::exception& error) {
    return qs(humanizeCorvaneError(error));
}

// Whether the text contains `needle`.
bool has(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

}  // namespace

// One match code: the code in large bold type; the picked tile is highlighted and carries a
// check mark in its lower right corner. Reads as a button, checked when picked.
class MatchCodeTile final : public QAbstractButton {
  public:
    // The picker uses this height both for its row geometry and for heightForWidth.
    static constexpr int kHeight = 56;

    MatchCodeTile(const QString& code, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("matchCodeTile"));
        setText(code);
        setAccessibleName(QStringLiteral("Match code ") + code);
        // The tile is checkable so that isChecked drives the painting and the accessible state.
        // Because nextCheckState does nothing, a click never toggles it; only setPicked does.
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kHeight);
    }

  protected:
    // The picker decides which tile is picked.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The box is inset by 0.6 on each side so that the outline, which is drawn centred on the
        // path, falls mostly inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
        constexpr double kRadius = 16.0;
        QPainterPath shape;
        shape.addRoundedRect(box, kRadius, kRadius);
        const QColor violet = QColor::fromRgba(norrin::colors::kViolet);
        const QColor accent = norrin::NorrinTheme::mix(violet, Qt::white, 0.34);
        const bool picked = isChecked();
        // A picked tile gets a shadow, a light violet gradient and a violet outline. Other tiles
        // get translucent white with the theme's stroke.
        if (picked) {
            norrin::SoftShadow::paint(painter, box, kRadius,
                                      norrin::NorrinTheme::withOpacity(accent, 0.30), 6.0,
                                      QPointF(0, 3));
            QLinearGradient fill(box.topLeft(), box.bottomRight());
            fill.setColorAt(0.0, norrin::NorrinTheme::mix(Qt::white, accent, 0.10));
            fill.setColorAt(1.0, norrin::NorrinTheme::mix(Qt::white, accent, 0.36));
            painter.fillPath(shape, fill);
            painter.setPen(QPen(norrin::NorrinTheme::withOpacity(violet, 0.55), 1.6));
        } else {
            painter.fillPath(shape, norrin::NorrinTheme::withOpacity(Qt::white, 0.82));
            painter.setPen(QPen(norrin::NorrinTheme::strokeOf(this), 1.0));
        }
        painter.drawPath(shape);
        // The overlay is drawn after the outline: stronger while pressed (0.08) than when only
        // focused (0.04).
        if (isDown() || hasFocus()) {
            painter.fillPath(shape,
                             norrin::NorrinTheme::withOpacity(violet, isDown() ? 0.08 : 0.04));
        }
        painter.setFont(norrin::NorrinTheme::font(24, 800, 4.0));
        painter.setPen(picked ? norrin::NorrinTheme::inkOf(this)
                              : norrin::NorrinTheme::mutedOf(this));
        painter.drawText(box, Qt::AlignCenter, text());
        if (picked) {
            // The badge is an 18-unit circle placed 5 units in from the bottom-right corner. A
            // 160-wide tile has box.right() at 159.4, so the badge starts at x 136.4.
            const QRectF badge(box.right() - 5.0 - 18.0, box.bottom() - 5.0 - 18.0, 18.0, 18.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(violet);
            painter.drawEllipse(badge);
            norrin::MaterialIcons::paint(painter, badge, QStringLiteral("check"), Qt::white, 12.0);
        }
    }
};

// The four match codes in a wrapping grid of two per row: each tile half the width less 4
// (8 between tiles and between rows), 56 high. Tapping a tile picks its code.
class MatchCodePicker final : public QWidget {
  public:
    static constexpr int kSpacing = 8;

    // Tiles are created in the order of codes, each reporting its own code string through onPick_.
    // The picker has no parent here, so the caller's layout adopts it.
    MatchCodePicker(const std::vector<std::string>& codes, std::function<void(std::string)> onPick)
        : onPick_(std::move(onPick)) {
        setObjectName(QStringLiteral("matchCodePicker"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (const std::string& code : codes) {
            auto* tile = new MatchCodeTile(qs(code), this);
            connect(tile, &QAbstractButton::clicked, this, [this, code] { onPick_(code); });
            tiles_.append(tile);
        }
    }

    // Shows `code` as the picked one (none for none).
    void setPicked(const std::optional<std::string>& code) {
        for (MatchCodeTile* tile : tiles_) {
            // Tiles are matched by text. Every tile equal to the code is checked, and none
            // unchecks all.
            tile->setChecked(code && tile->text() == qs(*code));
            tile->update();
        }
    }
    void setTilesEnabled(bool enabled) {
        for (MatchCodeTile* tile : tiles_) {
            tile->setEnabled(enabled);
        }
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int /*width*/) const override {
        // The row count is the tile count halved and rounded up, and the width is ignored because
        // tiles have a fixed height. Four tiles give 2 rows: 2 × 56 + 8 = 120. Three also give 2
        // rows, and none gives 0.
        const int rows = static_cast<int>((tiles_.size() + 1) / 2);
        return rows == 0 ? 0 : rows * MatchCodeTile::kHeight + (rows - 1) * kSpacing;
    }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Each tile is half the width less half the spacing. With width 301 the tile width is
        // 146.5. Tile 0 spans 0 to 147, and tile 1 starts at 154.5, rounded to 155, and ends at
        // 301. Rounding both edges keeps the 8-unit gap, although the two widths can differ by
        // one.
        const double tileWidth = width() / 2.0 - kSpacing / 2.0;
        for (int i = 0; i < tiles_.size(); ++i) {
            const double left = (i % 2) * (tileWidth + kSpacing);
            const int x = static_cast<int>(std::lround(left));
            const int right = static_cast<int>(std::lround(left + tileWidth));
            // Even indices go in the left column, odd ones in the right, and i / 2 gives the row.
            tiles_.at(i)->setGeometry(x, (i / 2) * (MatchCodeTile::kHeight + kSpacing), right - x,
                                      MatchCodeTile::kHeight);
        }
    }

  private:
    QList<MatchCodeTile*> tiles_;
    std::function<void(std::string)> onPick_;
};

// The order of the checks matters. Edge user agents also contain "Chrome/" and "Safari/", and
// Chrome's contain "Safari/". Android ones contain "Linux", and iPhone ones contain "Mac OS". For
// example, a string with "Windows", "Chrome/" and "Edg/" gives "Edge on Windows". A string that
// matches nothing gives "Browser on this device".
std::string compactScanUserAgent(std::string_view userAgent) {
    if (userAgent.empty()) {
        return "";
    }
    std::string browser = "Browser";
    if (has(userAgent, "Edg/")) {
        browser = "Edge";
    } else if (has(userAgent, "Firefox/")) {
        browser = "Firefox";
    } else if (has(userAgent, "Chrome/")) {
        browser = "Chrome";
    } else if (has(userAgent, "Safari/")) {
        browser = "Safari";
    }
    std::string platform = "this device";
    if (has(userAgent, "Windows")) {
        platform = "Windows";
    } else if (has(userAgent, "Android")) {
        platform = "Android";
    } else if (has(userAgent, "iPhone") || has(userAgent, "iPad")) {
        platform = "iOS";
    } else if (has(userAgent, "Macintosh") || has(userAgent, "Mac OS")) {
        platform = "macOS";
    } else if (has(userAgent, "Linux")) {
        platform = "Linux";
    }
    return browser + " on " + platform;
}

// lifetime_ is a child object that serves as the context for every guarded step, so the destructor
// can end those steps before the client goes.
ScanLoginApprovalScreen::ScanLoginApprovalScreen(ProviderContainer& container, ScreenHost& host,
                                                 ScanLoginPayload payload, QWidget* parent)
    : QWidget(parent),
      container_(container),
      host_(host),
      payload_(std::move(payload)),
      client_(std::make_unique<ScanLoginClient>(
          container.httpClients()(), container.scanLoginKeyStore(), TrustedRelyingParties::shared(),
          RelyingPartyDirectory::forDeployment(container.httpClients()), container.clock())),
      lifetime_(new QObject(this)) {
    setObjectName(QStringLiteral("scanLoginApprovalScreen"));

    // The stack holds the loading page, the failure page and, once a context exists, the approval
    // page.
    body_ = new QStackedWidget;
    loadingPage_ = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new norrin::BirdLoader(40, QStringLiteral("Loading")), 0,
                             Qt::AlignCenter);
    loadingLayout->addStretch(1);
    body_->addWidget(loadingPage_);

    failurePage_ = new QWidget;
    auto* failureLayout = new QVBoxLayout(failurePage_);
    failureLayout->setContentsMargins(20, 16, 20, 24);
    auto* failureColumn = new QWidget;
    auto* failureTexts = new QVBoxLayout(failureColumn);
    failureTexts->setContentsMargins(0, 0, 0, 0);
    failureTexts->setSpacing(14);
    failureText_ = textLabel(QString(), 15, 600, norrin::colors::kInkLight);
    failureText_->setObjectName(QStringLiteral("approvalFailureText"));
    failureTexts->addWidget(failureText_);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(QStringLiteral("Close"));
    // Close and Back both close with no outcome.
    connect(close, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
    failureTexts->addWidget(close, 0, Qt::AlignLeft);
    auto* failureCard =
        iconCard(QStringLiteral("error_outline"), norrin::colors::kPink, failureColumn);
    failureCard->setMaximumWidth(norrin::kMaxContentWidth);
    failureLayout->addWidget(failureCard, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    body_->addWidget(failurePage_);

    auto* scaffold = new norrin::SettingsPageScaffold(QStringLiteral("Approve sign-in"), body_);
    scaffold->setOnBack([this] { closeWith(std::nullopt); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    // refresh runs once before loadContext starts, so the loading page is shown first. loadContext
    // runs until its first suspension and is not awaited.
    connect(&container_.accountsProvider(), &AccountsNotifier::changed, this,
            &ScanLoginApprovalScreen::refresh);
    refresh();
    loadContext(QPointer<ScanLoginApprovalScreen>(this));
}

ScanLoginApprovalScreen::~ScanLoginApprovalScreen() {
    // Steps still waiting see the page gone before its client fails their requests.
    delete lifetime_.data();
    client_.reset();
    // If the page is destroyed without closeWith, closed is still emitted once, so the promise in
    // open settles with whatever outcome_ holds.
    if (!closedSent_) {
        closedSent_ = true;
        emit closed();
    }
}

QCoro::Task<ScanLoginApprovalScreen::Outcome> ScanLoginApprovalScreen::open(
    ProviderContainer& container, ScreenHost& host, ScanLoginPayload payload) {
    auto* screen = new ScanLoginApprovalScreen(container, host, std::move(payload));
    // A promise, not a signal await: the page is deleted right after it closes.
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> closing = promise->future();
    connect(screen, &ScanLoginApprovalScreen::closed, screen, [screen, promise] {
        promise->addResult(screen->outcome());
        promise->finish();
    });
    host.push(screen);
    // The coroutine resumes when the promise finishes. The screen may already be gone by then, and
    // only the copied outcome is used.
    Outcome result = co_await closing;
    co_return result;
}

bool ScanLoginApprovalScreen::alive(const QPointer<ScanLoginApprovalScreen>& self) {
    // Besides a deleted page, a page that has already closed counts as gone. It may still exist
    // until the host deletes it, and late results must not touch it.
    return self && self->lifetime_ && !self->closedSent_;
}

QCoro::Task<> ScanLoginApprovalScreen::loadContext(QPointer<ScanLoginApprovalScreen> self) {
    // The raw pointer is used only before the first suspension. After that, every access goes
    // through self once alive has been checked.
    ScanLoginApprovalScreen* page = self.data();
    // The failure itself is not shown: the card says what the user needs to know.
    QCoro::Task<std::optional<ScanLoginContext>> loading =
        guarded(page->lifetime_.data(), page->client_->loadContext(page->payload_), {});
    // The empty failure handler shows nothing. A failed load comes back as no context.
    std::optional<ScanLoginContext> context = co_await std::move(loading);
    if (!alive(self)) {
        co_return;
    }
    self->context_ = std::move(context);
    // A failed load is final: contextFailed_ stays set and refresh shows the failure page.
    self->contextFailed_ = !self->context_.has_value();
    self->refresh();
}

std::vector<AuthAccount> ScanLoginApprovalScreen::trustedAccounts() const {
    std::vector<AuthAccount> trusted;
    const AccountsNotifier::Value& accounts = container_.accountsProvider().value();
    // The result is empty while the context is missing or the accounts are not loaded, and so
    // nothing can be approved yet.
    if (!context_ || accounts.valueOrNull() == nullptr) {
        return trusted;
    }
    for (const AuthAccount& account : *accounts.valueOrNull()) {
        // Only accounts that isTrustedScanLoginAccount accepts for the requesting party are
        // offered.
        if (isTrustedScanLoginAccount(context_->party, account)) {
            trusted.push_back(account);
        }
    }
    return trusted;
}

std::optional<AuthAccount> ScanLoginApprovalScreen::determinedAccount() const {
    // A single account is taken without asking. With several, the selected id must still be among
    // the shown accounts; if that account disappears, nothing is determined and Approve disables.
    if (shownAccounts_.size() == 1) {
        return shownAccounts_.front();
    }
    if (selectedAccountId_) {
        for (const AuthAccount& account : shownAccounts_) {
            if (account.id == *selectedAccountId_) {
                return account;
            }
        }
    }
    return std::nullopt;
}

void ScanLoginApprovalScreen::refresh() {
    const AccountsNotifier::Value& accounts = container_.accountsProvider().value();
    View next = View::approval;
    // The checks run in order: a pending context shows loading, a failed context beats a vault
    // error, a vault error beats loading accounts, and everything else is approval. For example, a
    // loaded context with an accounts error gives vaultFailed.
    if (!context_ && !contextFailed_) {
        next = View::loading;
    } else if (contextFailed_) {
        next = View::contextFailed;
    } else if (accounts.hasError()) {
        next = View::vaultFailed;
    } else if (!accounts.hasValue()) {
        next = View::loading;  // a save in progress keeps the list it started from
    }
    view_ = next;
    switch (next) {
        case View::loading:
            body_->setCurrentWidget(loadingPage_);
            break;
        case View::contextFailed:
        case View::vaultFailed:
            failureText_->setText(
                QString::fromUtf8(next == View::contextFailed ? kContextFailed : kVaultFailed));
            body_->setCurrentWidget(failurePage_);
            break;
        case View::approval:
            // The approval page needs context_ and is built the first time it is reached. Later
            // refreshes only rebuild the account area and the button state.
            if (approvalPage_ == nullptr) {
                buildApprovalBody();
            }
            buildAccountArea();
            updateApproveButton();
            body_->setCurrentWidget(approvalPage_);
            break;
    }
}

void ScanLoginApprovalScreen::buildApprovalBody() {
    // context_ always holds a value here: refresh reaches approval only when the context has
    // loaded and has not failed.
    const ScanLoginContext& context = *context_;
    const QString host = qs(context.origin.host());
    approvalPage_ = new QWidget;
    auto* page = new QVBoxLayout(approvalPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(14);

    // Who asks: the party, and the website it answers from.
    auto* party = new QWidget;
    auto* partyTexts = new QVBoxLayout(party);
    partyTexts->setContentsMargins(0, 0, 0, 0);
    partyTexts->setSpacing(4);
    auto* name = textLabel(qs(context.party.name), 24, 800, norrin::colors::kInkLight);
    name->setObjectName(QStringLiteral("partyName"));
    auto* origin = textLabel(host, 14, 600, norrin::colors::kMutedLight);
    origin->setObjectName(QStringLiteral("partyHost"));
    partyTexts->addWidget(name);
    partyTexts->addWidget(origin);
    column->addWidget(new norrin::SettingsSurface(party));

    auto* accounts = new QWidget;
    accountArea_ = new QVBoxLayout(accounts);
    accountArea_->setContentsMargins(0, 0, 0, 0);
    accountArea_->setSpacing(10);
    column->addWidget(accounts);

    auto* heading = textLabel(QStringLiteral("Which match code is on the website?"), 17, 700,
                              norrin::colors::kInkLight);
    column->addWidget(heading);
    auto* hint = textLabel(QStringLiteral("A wrong choice rejects this sign-in."), 13, 500,
                           norrin::colors::kMutedLight);
    column->addWidget(hint);
    // Picks are ignored while busy, so the code cannot change while an approval or rejection runs.
    codes_ = new MatchCodePicker(context.matchChoices, [this](std::string code) {
        if (busy_) {
            return;
        }
        picked_ = std::move(code);
        codes_->setPicked(picked_);
        updateApproveButton();
    });
    column->addWidget(codes_);

    // The requesting-device card is added only when the request carries a user agent.
    if (!context.userAgent.empty()) {
        auto* device = new QWidget;
        auto* deviceTexts = new QVBoxLayout(device);
        deviceTexts->setContentsMargins(0, 0, 0, 0);
        deviceTexts->setSpacing(4);
        deviceTexts->addWidget(
            textLabel(QStringLiteral("Requesting device"), 15.5, 700, norrin::colors::kInkLight));
        auto* agent = textLabel(qs(compactScanUserAgent(context.userAgent)), 13, 500,
                                norrin::colors::kMutedLight);
        agent->setObjectName(QStringLiteral("requestingDevice"));
        deviceTexts->addWidget(agent);
        auto* card = iconCard(QStringLiteral("devices"), norrin::colors::kSky, device);
        card->setObjectName(QStringLiteral("requestingDeviceCard"));
        column->addWidget(card);
    }
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // Tab goes from control to control and the list follows it; the list itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    norrin::keepContentWidth(scroll, column, 20);
    page->addWidget(scroll, 1);

    // The bar under the list: where the request must come from, and the two decisions.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("approvalBar"));
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(20, 10, 20, 16);
    barColumn->setSpacing(8);
    auto* warning = textLabel(
        QStringLiteral("Approve only if you started this at ") + host + QStringLiteral("."), 13,
        600, norrin::colors::kMutedLight);
    warning->setObjectName(QStringLiteral("approveOnlyIf"));
    warning->setAlignment(Qt::AlignHCenter);
    barColumn->addWidget(warning);
    approveButton_ = new QPushButton(norrin::MaterialIcons::icon("fingerprint", Qt::white, 20),
                                     QStringLiteral("Approve sign-in"));
    approveButton_->setObjectName(QStringLiteral("approveButton"));
    approveButton_->setAccessibleName(QStringLiteral("Approve sign-in"));
    approveButton_->setMinimumHeight(48);
    approveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(approveButton_, &QPushButton::clicked, this, [this] { approve(); });
    barColumn->addWidget(approveButton_);
    rejectButton_ = new QPushButton(QStringLiteral("Reject"));
    rejectButton_->setObjectName(QStringLiteral("rejectButton"));
    rejectButton_->setAccessibleName(QStringLiteral("Reject"));
    rejectButton_->setProperty("norrinVariant", QStringLiteral("text"));
    connect(rejectButton_, &QPushButton::clicked, this, [this] { reject(); });
    barColumn->addWidget(rejectButton_, 0, Qt::AlignHCenter);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->addStretch(1);
    // The bar is capped at the content width and centred. The 100 to 1 stretch factors let it take
    // almost all of the row up to that cap.
    bar->setMaximumWidth(norrin::kMaxContentWidth);
    barRow->addWidget(bar, 100);
    barRow->addStretch(1);
    page->addLayout(barRow);

    body_->addWidget(approvalPage_);
}

void ScanLoginApprovalScreen::buildAccountArea() {
    const std::vector<AuthAccount> trusted = trustedAccounts();
    // The account area is left in place when the trusted list matches the shown one by id, label
    // and issuer in the same order, so the picker keeps its state. count() > 0 forces the first
    // build.
    const bool same =
        approvalPage_ != nullptr && accountArea_->count() > 0 &&
        std::equal(trusted.begin(), trusted.end(), shownAccounts_.begin(), shownAccounts_.end(),
                   [](const AuthAccount& a, const AuthAccount& b) {
                       return a.id == b.id && a.label == b.label && a.issuer == b.issuer;
                   });
    // shownAccounts_ is replaced even when the widgets stay, so determinedAccount returns the
    // current account values.
    shownAccounts_ = trusted;
    if (same) {
        return;
    }
    // Every old item and its widget are deleted before the new content goes in.
    while (QLayoutItem* item = accountArea_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (trusted.empty()) {
        auto* text = textLabel(QStringLiteral("No enrolled account for this service yet."), 14, 600,
                               norrin::colors::kInkLight);
        text->setObjectName(QStringLiteral("noAccountText"));
        accountArea_->addWidget(
            iconCard(QStringLiteral("person_off"), norrin::colors::kMutedLight, text));
    } else if (trusted.size() == 1) {
        auto* texts = new QWidget;
        auto* lines = new QVBoxLayout(texts);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        auto* label = textLabel(qs(trusted.front().label), 15.5, 700, norrin::colors::kInkLight);
        label->setObjectName(QStringLiteral("accountLabel"));
        auto* issuer = textLabel(qs(trusted.front().issuer) + QStringLiteral(" \u00B7 enrolled"),
                                 13, 500, norrin::colors::kMutedLight);
        issuer->setObjectName(QStringLiteral("accountIssuer"));
        lines->addWidget(label);
        lines->addWidget(issuer);
        accountArea_->addWidget(
            iconCard(QStringLiteral("account_circle"), norrin::colors::kViolet, texts));
    } else {
        accountArea_->addWidget(
            textLabel(QStringLiteral("Choose account"), 17, 700, norrin::colors::kInkLight));
        // Each choice's value is the account id. The picker starts at selectedAccountId_, and a
        // stale id simply shows nothing picked.
        QList<norrin::SettingsChoice<std::optional<std::string>>> choices;
        for (const AuthAccount& account : trusted) {
            choices.append({account.id, qs(account.label), QStringLiteral("account_circle")});
        }
        auto* picker = new norrin::SettingsChoicePicker<std::optional<std::string>>(
            choices, selectedAccountId_, {});
        picker->setObjectName(QStringLiteral("accountPicker"));
        connect(picker, &norrin::SettingsChoicePickerBase::choiceTapped, this,
                [this, picker, trusted](int index) {
                    if (busy_ || index < 0 || index >= static_cast<int>(trusted.size())) {
                        return;
                    }
                    selectedAccountId_ = trusted[static_cast<std::size_t>(index)].id;
                    picker->setValue(selectedAccountId_);
                    updateApproveButton();
                });
        accountArea_->addWidget(picker);
    }
}

void ScanLoginApprovalScreen::updateApproveButton() {
    if (approveButton_ == nullptr) {
        return;
    }
    // Approve needs an idle page, a determined account and a picked code. Reject needs only an
    // idle page.
    approveButton_->setEnabled(!busy_ && determinedAccount().has_value() && picked_.has_value());
    rejectButton_->setEnabled(!busy_);
}

void ScanLoginApprovalScreen::setBusy(bool busy) {
    busy_ = busy;
    updateApproveButton();
}

void ScanLoginApprovalScreen::showMessage(const QString& text) {
    host_.showMessage(text);
}

void ScanLoginApprovalScreen::approve() {
    // This repeats the button's conditions, so a call that arrives while busy or before a pick
    // does nothing.
    if (busy_ || !context_ || !picked_) {
        return;
    }
    std::optional<AuthAccount> account = determinedAccount();
    if (!account) {
        return;
    }
    // The account and code are passed by value so the coroutine keeps its own copies across
    // awaits.
    runApproval(QPointer<ScanLoginApprovalScreen>(this), std::move(*account), *picked_);
}

void ScanLoginApprovalScreen::reject() {
    if (busy_) {
        return;
    }
    runRejection(QPointer<ScanLoginApprovalScreen>(this));
}

QCoro::Task<> ScanLoginApprovalScreen::runApproval(QPointer<ScanLoginApprovalScreen> self,
                                                   AuthAccount account, std::string picked) {
    ScanLoginApprovalScreen* page = self.data();
    page->setBusy(true);
    // The context is copied because the page, and context_ with it, can go away during the awaits
    // below.
    const ScanLoginContext context = *page->context_;
    const ShowFailure show = [page](const QString& text) { page->showMessage(text); };

    // For example, picking a code that differs from context.matchCode rejects the request. If the
    // service accepts the rejection, the page shows kWrongCode and closes with false. If it does
    // not, the page stays open and idle.
    if (picked != context.matchCode) {
        // A wrong pick means the phone and the browser look at different requests: the request
        // is refused at the service, without asking the user to authenticate.
        QCoro::Task<bool> rejecting =
            guarded(page->lifetime_.data(), page->client_->reject(page->payload_), show, humanized);
        const bool rejected = co_await std::move(rejecting);
        if (!alive(self)) {
            co_return;
        }
        if (rejected) {
            self->showMessage(QString::fromUtf8(kWrongCode));
            self->closeWith(false);
            co_return;
        }
        self->setBusy(false);
        co_return;
    }

    // The authenticator belongs to the container, which the page does not own, so the reference is
    // taken once before the awaits.
    DeviceAuthenticator& authenticator = page->container_.deviceAuthenticator();
    QCoro::Task<std::optional<bool>> asking =
        guarded(page->lifetime_.data(), authenticator.isDeviceSupported(), show, humanized);
    const std::optional<bool> supported = co_await std::move(asking);
    if (!alive(self)) {
        co_return;
    }
    // No answer means the support check failed. guarded has already reported it, and the user can
    // try again.
    if (!supported) {
        self->setBusy(false);
        co_return;
    }
    // A device that reports no support skips the prompt and goes straight to approval at the
    // service.
    if (*supported) {
        const QString reason = QStringLiteral("Approve sign-in to ") + qs(context.party.name);
        // A refusal, a cancellation and an error of the prompt all end here with one text.
        QCoro::Task<std::optional<bool>> authenticating =
            guarded(page->lifetime_.data(), authenticator.authenticate(reason), show,
                    [](const std::exception&) { return QString::fromUtf8(kUnlockNeeded); });
        const std::optional<bool> passed = co_await std::move(authenticating);
        if (!alive(self)) {
            co_return;
        }
        // No answer means the prompt failed, and guarded has already shown kUnlockNeeded. A plain
        // false is shown here, so both cases give the same text before the page goes idle again.
        if (!passed || !*passed) {
            if (passed) {
                self->showMessage(QString::fromUtf8(kUnlockNeeded));
            }
            self->setBusy(false);
            co_return;
        }
    }

    // From here self is used, because alive has been checked after each earlier await.
    QCoro::Task<bool> approving =
        guarded(self->lifetime_.data(),
                self->client_->approve(self->payload_, context, std::move(account), picked), show,
                humanized);
    const bool approved = co_await std::move(approving);
    if (!alive(self)) {
        co_return;
    }
    // Only a confirmed approval closes the page. A failure, already reported, leaves it open for
    // another try.
    if (approved) {
        self->closeWith(true);
        co_return;
    }
    self->setBusy(false);
}

QCoro::Task<> ScanLoginApprovalScreen::runRejection(QPointer<ScanLoginApprovalScreen> self) {
    ScanLoginApprovalScreen* page = self.data();
    page->setBusy(true);
    // A rejection the service does not confirm leaves the page open and idle, with the failure's
    // text shown.
    QCoro::Task<bool> rejecting = guarded(
        page->lifetime_.data(), page->client_->reject(page->payload_),
        [page](const QString& text) { page->showMessage(text); }, humanized);
    const bool rejected = co_await std::move(rejecting);
    if (!alive(self)) {
        co_return;
    }
    if (rejected) {
        self->closeWith(false);
        co_return;
    }
    self->setBusy(false);
}

void ScanLoginApprovalScreen::closeWith(Outcome outcome) {
    // Only the first call counts. The destructor's check of closedSent_ then keeps closed from
    // being emitted twice.
    if (closedSent_) {
        return;
    }
    outcome_ = outcome;
    closedSent_ = true;
    // closed is emitted before pop, so open's promise records outcome_ while the page still
    // exists.
    emit closed();
    host_.pop(this);
}

QCoro::Task<> scanToSignIn(ProviderContainer& container, ScreenHost& host, QPointer<QWidget> home) {
    QCoro::Task<CircularCodeCameraScreen::Outcome> scanning =
        CircularCodeCameraScreen::open(container, host, CircularCodeScanMode::signIn);
    const CircularCodeCameraScreen::Outcome scanned = co_await std::move(scanning);
    // A cancelled scan, a scan without a sign-in payload or a home screen that is gone ends the
    // flow without opening the approval page.
    if (!scanned || !scanned->signIn || !home) {
        co_return;
    }
    QCoro::Task<ScanLoginApprovalScreen::Outcome> deciding =
        ScanLoginApprovalScreen::open(container, host, *scanned->signIn);
    const ScanLoginApprovalScreen::Outcome decided = co_await std::move(deciding);
    // Only an approval shows the message. A rejection or a plain close ends silently here; the
    // wrong-code case has already shown its own text.
    if (decided == true && home) {
        host.showMessage(QStringLiteral("Sign-in approved"));
    }
}

}  // namespace corvane
