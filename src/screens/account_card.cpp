#include "screens/account_card.h"

#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <chrono>

#include "core/text.h"
#include "core/totp.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/norrin_dialog.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/soft_shadow.h"
#include "norrin_ui/theme.h"
#include "platform/clipboard.h"
#include "screens/guarded_step.h"
#include "screens/smooth_totp_ring.h"
#include "state/accounts_notifier.h"
#include "state/app_settings.h"
#include "state/code_reveal_notifier.h"
#include "state/provider_container.h"
#include "state/settings_notifier.h"

namespace corvane {
namespace {

constexpr QRgb kBlue = 0xFF6FB1F0;
constexpr QRgb kPink = 0xFFF38FB6;
constexpr QRgb kAmber = 0xFFF6B964;
constexpr int kPad = 20;
constexpr int kRingLeft = kPad + 4;

QToolButton* roundButton(const QString& icon, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(
        norrin::MaterialIcons::icon(icon, QColor::fromRgba(norrin::colors::kMutedLight), 20));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(34, 34);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The kit's quiet round look, from the application's style sheet: a sheet of its own on
    // every button of every card would be parsed once per button.
    button->setProperty("norrinVariant", QStringLiteral("quiet"));
    return button;
}

// The code as a large tappable text with equal-width digits.
class CodeButton : public QPushButton {
  public:
    explicit CodeButton(QWidget* parent) : QPushButton(parent) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 12, 12);
            painter.fillPath(shape, QColor(0xF5, 0xF3, 0xFC));
        }
        // Its own font: the application's style sheet would shrink the widget font of a button.
        static const QFont codeFont = norrin::NorrinTheme::font(30, 700, 1.5);
        painter.setFont(codeFont);
        painter.setPen(QColor::fromRgba(norrin::colors::kInkLight));
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

QString trimmedIssuer(const std::string& issuer) {
    return QString::fromStdString(issuer).trimmed();
}

}  // namespace

const std::array<QRgb, 5>& AccountCard::accents() {
    static const std::array<QRgb, 5> table = {0xFF7C6FF0, 0xFF6FB1F0, 0xFF5CCBB4, 0xFFF38FB6,
                                              0xFFF6B964};
    return table;
}

QColor AccountCard::accentFor(const std::string& issuer) {
    return QColor::fromRgba(accents()[static_cast<std::size_t>(
        norrin::pastelIndexFor(QString::fromStdString(issuer)))]);
}

QString AccountCard::initialOf(const std::string& issuer) {
    const QString trimmed = trimmedIssuer(issuer);
    if (trimmed.isEmpty()) {
        return QStringLiteral("•");
    }
    // A character outside the basic plane stays whole.
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

QString AccountCard::displayCode(const std::string& code, std::int64_t digits, bool masked) {
    if (masked) {
        return QString(static_cast<qsizetype>(std::max<std::int64_t>(digits, 0)), QChar(0x2022));
    }
    const QString text = QString::fromStdString(code);
    const qsizetype half = text.size() / 2;
    return text.left(half) + QStringLiteral("  ") + text.mid(half);
}

AccountCard::AccountCard(ProviderContainer& container, AuthAccount account,
                         AccountCardActions actions, QWidget* parent)
    : QWidget(parent),
      container_(container),
      account_(std::move(account)),
      actions_(std::move(actions)) {
    setFixedHeight(kHeight);
    setMinimumWidth(300);
    setAccessibleName(QString::fromStdString(account_.issuer));
    accent_ = accentFor(account_.issuer);
}

void AccountCard::buildControls() {
    if (hasControls()) {
        return;
    }
    ring_ = new SmoothTotpRing(container_.clock(), account_.period, this);
    ring_->setInitial(initialOf(account_.issuer));

    code_ = new CodeButton(this);
    code_->setObjectName(QStringLiteral("codeButton"));
    connect(code_, &QPushButton::clicked, this, &AccountCard::codePressed);

    eye_ = roundButton(QStringLiteral("visibility"), QStringLiteral("Reveal code"), this);
    connect(eye_, &QToolButton::clicked, this, [this] {
        if (actions_.selectionHaptic) {
            actions_.selectionHaptic();
        }
        container_.codeRevealProvider().toggle(account_.id);
    });
    copy_ = roundButton(QStringLiteral("content_copy"), QStringLiteral("Copy code"), this);
    connect(copy_, &QToolButton::clicked, this, &AccountCard::copyCode);
    more_ = roundButton(QStringLiteral("more_vert"), QStringLiteral("More"), this);
    connect(more_, &QToolButton::clicked, this, [this] {
        // A popup, not a nested event loop.
        menu()->popup(more_->mapToGlobal(QPoint(0, more_->height())));
    });
    applyState();
    for (QWidget* control : {static_cast<QWidget*>(ring_), static_cast<QWidget*>(code_),
                             static_cast<QWidget*>(copy_), static_cast<QWidget*>(more_)}) {
        control->show();
    }
    update();
}

SmoothTotpRing* AccountCard::ring() {
    buildControls();
    return ring_;
}

AccountCard::~AccountCard() = default;

QMenu* AccountCard::menu() {
    if (menu_ != nullptr) {
        return menu_;
    }
    // Made on first use: most cards never open theirs.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("accountMenu"));
    QAction* edit = menu_->addAction(
        norrin::MaterialIcons::icon(QStringLiteral("edit"),
                                    QColor::fromRgba(norrin::colors::kInkLight), 18),
        QStringLiteral("Edit"));
    edit->setEnabled(static_cast<bool>(actions_.edit));
    connect(edit, &QAction::triggered, this, [this] {
        if (actions_.edit) {
            actions_.edit(account_);
        }
    });
    QAction* remove = menu_->addAction(
        norrin::MaterialIcons::icon(QStringLiteral("delete"),
                                    QColor::fromRgba(norrin::colors::kInkLight), 18),
        QStringLiteral("Delete"));
    connect(remove, &QAction::triggered, this, &AccountCard::confirmDelete);
    return menu_;
}

QColor AccountCard::ringColor() const {
    return urgent_ ? QColor::fromRgba(kPink) : accent_;
}

QString AccountCard::codeText() const {
    return shownCode_;
}

QString AccountCard::countdownText() const {
    return QString::number(remaining_) + QStringLiteral("s");
}

void AccountCard::refresh(Instant now, bool onScreen) {
    const AppSettings& settings = container_.settingsProvider().value();
    const bool hiding = !settings.hydrated || settings.hideCodes;
    settled_ = settings.hydrated;
    const auto& revealedId = container_.codeRevealProvider().value();
    const bool revealed = revealedId.has_value() && *revealedId == account_.id;
    const bool masked = hiding && !revealed;

    // The code changes only with the time step, so one HMAC per step is enough.
    std::string code = clearCode_;
    std::int64_t counter = -1;
    try {
        counter = Totp::counterAt(account_.period, now);
        if (!refreshed_ || counter != counter_) {
            code = Totp::generate(account_, now);
        }
    } catch (const std::exception&) {
        code.clear();  // a secret that cannot make a code shows dashes and copies nothing
    }
    counter_ = counter;
    const std::int64_t remaining = Totp::remainingSeconds(account_, now);
    const bool urgent = remaining < 6;

    const bool changed = !refreshed_ || code != clearCode_ || remaining != remaining_ ||
                         urgent != urgent_ || masked != masked_ || hiding != hiding_ ||
                         revealed != revealed_;
    if (!changed) {
        return;
    }
    const bool stateChanged = !refreshed_ || masked != masked_ || hiding != hiding_ ||
                              revealed != revealed_ || code != clearCode_ || urgent != urgent_;
    refreshed_ = true;
    clearCode_ = std::move(code);
    remaining_ = remaining;
    urgent_ = urgent;
    masked_ = masked;
    hiding_ = hiding;
    revealed_ = revealed;

    if (stateChanged) {
        shownCode_ =
            clearCode_.empty()
                ? QString(static_cast<qsizetype>(std::max<std::int64_t>(account_.digits, 0)),
                          QChar(0x2013))
                : displayCode(clearCode_, account_.digits, masked_);
    }
    const std::int64_t period = account_.period;
    secondFraction_ = period > 0
                          ? static_cast<double>(Totp::remainingSecondsInPeriod(period, now)) /
                                static_cast<double>(period)
                          : 0.0;
    if (hasControls()) {
        if (stateChanged) {
            applyState();
        } else {
            ring_->setSecondFraction(secondFraction_);
        }
    }
    if (!onScreen) {
        return;
    }
    // Only the header's countdown and stripe are painted by the card itself.
    if (stateChanged) {
        update();
    } else {
        update(QRect(width() - 120, 0, 120, 64));
    }
}

void AccountCard::applyState() {
    if (!hasControls()) {
        return;
    }
    code_->setText(shownCode_);
    code_->setAccessibleName(masked_ ? QStringLiteral("Reveal code") : QStringLiteral("Copy code"));
    code_->setToolTip(code_->accessibleName());
    eye_->setVisible(hiding_);
    const QString eyeText = revealed_ ? QStringLiteral("Hide code") : QStringLiteral("Reveal code");
    eye_->setToolTip(eyeText);
    eye_->setAccessibleName(eyeText);
    eye_->setIcon(norrin::MaterialIcons::icon(
        revealed_ ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
        QColor::fromRgba(norrin::colors::kMutedLight), 20));
    ring_->setColor(ringColor());
    ring_->setSecondFraction(secondFraction_);
    placeChildren();
}

void AccountCard::codePressed() {
    if (masked_) {
        if (actions_.selectionHaptic) {
            actions_.selectionHaptic();
        }
        container_.codeRevealProvider().reveal(account_.id);
        return;
    }
    copyCode();
}

void AccountCard::copyCode() {
    if (clearCode_.empty()) {
        return;
    }
    const std::int64_t seconds = container_.settingsProvider().value().clipboardClearSeconds;
    container_.clipboard().copySecret(QString::fromStdString(clearCode_),
                                      std::chrono::seconds(std::max<std::int64_t>(seconds, 0)));
    if (actions_.message) {
        actions_.message(QStringLiteral("Code copied · clears in ") + QString::number(seconds) +
                         QStringLiteral(" seconds"));
    }
}

void AccountCard::confirmDelete() {
    auto* dialog =
        new norrin::NorrinDialog(this, QStringLiteral("Delete account?"),
                                 QString::fromStdString(account_.issuer) + QStringLiteral(" · ") +
                                     QString::fromStdString(account_.label));
    dialog->setObjectName(QStringLiteral("deleteAccountDialog"));
    dialog->addAction(QStringLiteral("Cancel"), 0);
    dialog->addAction(QStringLiteral("Delete"), 1, true);
    // The dialog lives on the window, so the card may be gone by the time it closes.
    ProviderContainer* container = &container_;
    const std::string id = account_.id;
    const QPointer<QObject> card(this);
    connect(dialog, &norrin::NorrinDialog::finished, dialog, [container, id, card](int result) {
        if (result != 1) {
            return;  // "Cancel" or dismissed
        }
        // A failed delete leaves the list as it was (the notifier restores it), so nothing is
        // shown for it.
        [](QPointer<QObject> page, ProviderContainer* owner, std::string which) -> QCoro::Task<> {
            QCoro::Task<bool> deleting =
                guarded(std::move(page), owner->accountsProvider().remove(std::move(which)), {});
            co_await std::move(deleting);
        }(card, container, id);
    });
    dialog->open();
}

void AccountCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void AccountCard::placeChildren() {
    if (!hasControls()) {
        return;
    }
    ring_->move(kRingLeft, 18);
    more_->move(width() - kPad - 34 + 6, 20);
    copy_->move(width() - kPad - 34 + 4, 78);
    eye_->move(width() - kPad - 34 * 2 - 2, 78);
    const int codeRight = (eye_->isVisibleTo(this) ? eye_->x() : copy_->x()) - 6;
    code_->setGeometry(kPad - 2, 72, std::max(60, codeRight - kPad + 2), 46);
}

namespace {

// The panel of a card `size` large, inside its shadow's room, and its corner radius.
QRectF panelOf(const QSize& size) {
    return QRectF(QPointF(0, 0), QSizeF(size)).adjusted(4, 3, -4, -7);
}
constexpr double kPanelRadius = 22.0;
// How far from each side a card's plate differs from its middle (the rounded corners and their
// shadow reach 40 pixels in); beyond, every column of the plate is the same.
constexpr int kPlateEnd = 48;

// Paints the plate of a card `size` large: its shadow and the white panel with its outline.
void paintPlate(QPainter& painter, const QSize& size) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelOf(size);
    norrin::SoftShadow::paint(painter, panel, kPanelRadius, QColor(124, 111, 240, 34), 14,
                              QPointF(0, 4));
    QPainterPath shape;
    shape.addRoundedRect(panel, kPanelRadius, kPanelRadius);
    painter.fillPath(shape, QColor(255, 255, 255));
    painter.setPen(QPen(QColor::fromRgba(norrin::colors::kStrokeLight), 1.0));
    painter.drawPath(shape);
}

// The plate of a card `size` large at `ratio` device pixels per pixel, transparent around it.
QImage plateImage(const QSize& size, qreal ratio) {
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintPlate(painter, size);
    return image;
}

// The plate of a card `size` large, made from the plate of the narrowest card of its height
// that has a middle: its ends as they are, its middle column repeated. Painting a plate the
// whole width of a card costs far more (the shadow and the antialiased outline run along it).
QImage stretchedPlate(const QSize& size, qreal ratio) {
    const QImage narrow = plateImage(QSize(2 * kPlateEnd + 1, size.height()), ratio);
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const int end = static_cast<int>(kPlateEnd * ratio);
    const int rows = std::min(image.height(), narrow.height());
    image.fill(Qt::transparent);
    for (int y = 0; y < rows; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(narrow.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::copy(from, from + end, to);
        std::fill(to + end, to + image.width() - end, from[end]);
        std::copy(from + narrow.width() - end, from + narrow.width(), to + image.width() - end);
    }
    return image;
}

}  // namespace

QPixmap AccountCard::plate() const {
    const qreal ratio = devicePixelRatioF();
    const QString key =
        QStringLiteral("corvane-card-plate-%1x%2@%3").arg(width()).arg(height()).arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    const bool hasMiddle = width() > 2 * kPlateEnd + 1;
    pixmap =
        QPixmap::fromImage(hasMiddle ? stretchedPlate(size(), ratio) : plateImage(size(), ratio));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

const QPainterPath& AccountCard::stripeShape() const {
    static QSize shapedFor;
    static QPainterPath stripe;
    if (size() != shapedFor) {
        const QRectF panel = panelOf(size());
        QPainterPath shape;
        shape.addRoundedRect(panel, kPanelRadius, kPanelRadius);
        QPainterPath edge;
        edge.addRect(QRectF(panel.left(), panel.top(), 5, panel.height()));
        stripe = shape.intersected(edge);
        shapedFor = size();
    }
    return stripe;
}

const std::array<QString, 2>& AccountCard::elidedTexts(int width) {
    if (width != elidedWidth_) {
        elided_ = {QFontMetrics(norrin::NorrinTheme::font(16, 700))
                       .elidedText(QString::fromStdString(account_.issuer), Qt::ElideRight, width),
                   QFontMetrics(norrin::NorrinTheme::font(13, 400))
                       .elidedText(QString::fromStdString(account_.label), Qt::ElideRight, width)};
        elidedWidth_ = width;
    }
    return elided_;
}

void AccountCard::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    QPainter painter(this);
    painter.drawPixmap(0, 0, plate());
    painter.setRenderHint(QPainter::Antialiasing);
    // What lies outside the part to repaint is not drawn at all (the scan dock turning over a
    // card repaints a corner of it each frame). Each part is tested with a margin for the pixels
    // its antialiasing and its glyphs put around it.
    const QRect dirty = event->rect();
    const auto needed = [&dirty](const QRectF& part) {
        return dirty.intersects(part.toAlignedRect().adjusted(-8, -8, 8, 8));
    };
    // The stripe down the left edge: accent to blue, pink to amber while urgent.
    const QRectF panel = panelOf(size());
    if (needed(QRectF(panel.left(), panel.top(), 5, panel.height()))) {
        QLinearGradient stripe(panel.topLeft(), panel.bottomLeft());
        stripe.setColorAt(0.0, urgent_ ? QColor::fromRgba(kPink) : accent_);
        stripe.setColorAt(1.0, urgent_ ? QColor::fromRgba(kAmber) : QColor::fromRgba(kBlue));
        painter.fillPath(stripeShape(), stripe);
    }

    // Issuer and label, each on one line cut with an ellipsis.
    const int textLeft = kRingLeft + SmoothTotpRing::kSide + 13;
    const int textRight = width() - kPad - 34 - 64;
    const int textWidth = std::max(10, textRight - textLeft);
    const QRect issuerBox(textLeft, 17, textWidth, 22);
    const QRect labelBox(textLeft, 39, textWidth, 20);
    if (needed(issuerBox.united(labelBox))) {
        const std::array<QString, 2>& texts = elidedTexts(textWidth);
        painter.setFont(norrin::NorrinTheme::font(16, 700));
        painter.setPen(QColor::fromRgba(norrin::colors::kInkLight));
        painter.drawText(issuerBox, Qt::AlignLeft | Qt::AlignVCenter, texts[0]);
        painter.setFont(norrin::NorrinTheme::font(13, 400));
        painter.setPen(QColor::fromRgba(norrin::colors::kMutedLight));
        painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, texts[1]);
    }

    // The seconds left, in a soft chip.
    const QRectF chip(width() - kPad - 34 - 58, 24, 50, 24);
    if (needed(chip)) {
        const QColor countdown =
            urgent_ ? QColor::fromRgba(kPink) : QColor::fromRgba(norrin::colors::kMutedLight);
        QPainterPath chipShape;
        chipShape.addRoundedRect(chip, 12, 12);
        painter.fillPath(chipShape,
                         norrin::NorrinTheme::withOpacity(urgent_ ? countdown : accent_, 0.12));
        painter.setPen(countdown);
        painter.setFont(norrin::NorrinTheme::font(13, 700));
        painter.drawText(chip, Qt::AlignCenter, countdownText());
    }
}

}  // namespace corvane
