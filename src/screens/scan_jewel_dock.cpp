#include "screens/scan_jewel_dock.h"

#include <QConicalGradient>
#include <QEvent>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "norrin_ui/material_icons.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/theme.h"
#include "screens/cached_picture.h"

namespace corvane {

ScanJewelDock::ScanJewelDock(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(kSide, kSide);
    setToolTip(QStringLiteral("Scan to sign-in"));
    setAccessibleName(QStringLiteral("Scan to sign-in"));
    setCursor(Qt::PointingHandCursor);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(kTurnMs);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&norrin::MotionPreference::instance(), &norrin::MotionPreference::changed, this,
            [this](bool) { followMotion(); });
}

void ScanJewelDock::followMotion() {
    // A dock that cannot be used stays still: nothing moves over the content without purpose.
    const bool run =
        isVisible() && isEnabled() && !norrin::MotionPreference::instance().reduceMotion();
    if (run && !isSpinning()) {
        spin_.start();
    } else if (!run && isSpinning()) {
        spin_.stop();
        update();
    }
}

void ScanJewelDock::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    followMotion();
}

void ScanJewelDock::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        setToolTip(isEnabled() ? QStringLiteral("Scan to sign-in")
                               : QStringLiteral("Scan to sign-in is not available yet"));
        followMotion();
    }
}

void ScanJewelDock::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    followMotion();
}

namespace {

// The jewel, its highlight and the scan icon around `centre`: the part of the dock that does not
// turn.
void paintJewel(QPainter& painter, QPointF centre, bool down, qreal ratio) {
    const QColor violet = QColor::fromRgba(norrin::colors::kViolet);
    QRadialGradient jewel(centre - QPointF(12, 14), 60);
    jewel.setColorAt(0.0, QColor(0x9A, 0x8F, 0xF6));
    jewel.setColorAt(0.6, violet);
    jewel.setColorAt(1.0, QColor(0x5E, 0x52, 0xD8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(jewel);
    const double jewelRadius = 37.0 - (down ? 2.0 : 0.0);
    painter.drawEllipse(centre, jewelRadius, jewelRadius);
    painter.setBrush(QColor(255, 255, 255, 46));
    painter.drawEllipse(QRectF(centre.x() - 22, centre.y() - 30, 30, 16));
    // The icon's picture, made once (packed by the build): no glyph is drawn.
    constexpr int kIconSize = 30;
    const QPixmap icon =
        norrin::MaterialIcons::icon(QStringLiteral("qr_code_scanner"), Qt::white, kIconSize)
            .pixmap(QSize(kIconSize, kIconSize), ratio);
    painter.drawPixmap(QPointF(centre.x() - kIconSize / 2.0, centre.y() - kIconSize / 2.0), icon);
}

}  // namespace

QPixmap ScanJewelDock::jewelPicture() const {
    const qreal ratio = devicePixelRatioF();
    const bool down = isDown();
    const QString key =
        QStringLiteral("corvane-scan-jewel-%1@%2-%3").arg(kSide).arg(ratio).arg(down ? 1 : 0);
    return cachedPicture(key, size(), ratio, [&](QPainter& painter) {
        paintJewel(painter, QRectF(rect()).center(), down, ratio);
    });
}

void ScanJewelDock::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double angle = isSpinning() ? spin_.currentValue().toDouble() : 0.0;
    const double glow = 0.55 + 0.45 * std::sin(angle * std::numbers::pi / 180.0);
    const QPointF centre = QRectF(rect()).center();
    const QColor violet = QColor::fromRgba(norrin::colors::kViolet);
    const QColor sky = QColor::fromRgba(norrin::colors::kSky);
    const QColor pink = QColor::fromRgba(norrin::colors::kPink);
    const double opacity = isEnabled() ? 1.0 : 0.45;
    painter.setOpacity(opacity);

    // Glow behind the ring.
    QRadialGradient halo(centre, kSide / 2.0);
    halo.setColorAt(0.70, norrin::NorrinTheme::withOpacity(violet, 0.22 * glow));
    halo.setColorAt(1.0, norrin::NorrinTheme::withOpacity(violet, 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, kSide / 2.0, kSide / 2.0);

    // The turning ring.
    QConicalGradient sweep(centre, -angle);
    sweep.setColorAt(0.0, violet);
    sweep.setColorAt(0.33, sky);
    sweep.setColorAt(0.66, pink);
    sweep.setColorAt(1.0, violet);
    painter.setPen(QPen(QBrush(sweep), 3.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, kSide / 2.0 - 6, kSide / 2.0 - 6);

    // The jewel is the same in every frame of the turn: laid on as a picture made once. Faded
    // (while disabled, when nothing turns) its parts are drawn one by one, each at the opacity.
    if (opacity == 1.0) {
        painter.drawPixmap(0, 0, jewelPicture());
    } else {
        paintJewel(painter, centre, isDown(), devicePixelRatioF());
    }
}

}  // namespace corvane
