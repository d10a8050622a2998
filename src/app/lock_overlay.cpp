/*
 * A full-window lock screen: a centred card with a badge, a title, a hint, an optional line about
 * missing device authentication, and an Unlock button. A click on Unlock is re-emitted as
 * unlockRequested. The widget paints its own opaque background with a radial glow, accepts strong
 * focus, consumes every key press it receives, and moves focus to Unlock each time it is shown.
 */
#include "app/lock_overlay.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "norrin_ui/material_icons.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/theme.h"

namespace corvane {
namespace {

// The colour goes through the palette's WindowText role, so style sheets and fonts set elsewhere
// stay untouched.
QLabel* makeLabel(const QString& text, double size, int weight, QRgb color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(norrin::NorrinTheme::font(size, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
    return label;
}

}  // namespace

LockOverlay::LockOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lockOverlay"));
    setAccessibleName(QStringLiteral("Corvane is locked"));
    // Promises Qt that every pixel is painted here, which paintEvent keeps by filling the whole
    // rect before the glow.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    // Created without a parent; adding it to the overlay's layout below reparents it to the
    // overlay.
    auto* surface = new norrin::SettingsSurface(nullptr, QMargins(32, 32, 32, 28));
    surface->setFixedWidth(380);
    QVBoxLayout* content = surface->contentLayout();
    content->setSpacing(12);
    auto* badge = norrin::settingsPastelIcon(QStringLiteral("lock"), QStringLiteral("app_lock"));
    content->addWidget(badge, 0, Qt::AlignHCenter);
    content->addSpacing(6);
    content->addWidget(makeLabel(QStringLiteral("Corvane is locked"), 24, 800,
                                 norrin::colors::kInkLight, surface));
    content->addWidget(makeLabel(QStringLiteral("Authenticate with your device to view codes."), 15,
                                 400, norrin::colors::kMutedLight, surface));
    // Hidden until setDeviceAuthenticationMissing(true) is called.
    missing_ = makeLabel(QString::fromUtf8(kNoDeviceAuthentication), 13, 600,
                         norrin::colors::kInkLight, surface);
    missing_->setObjectName(QStringLiteral("noDeviceAuthenticationLine"));
    missing_->hide();
    content->addWidget(missing_);
    content->addSpacing(10);
    unlock_ = new QPushButton(QStringLiteral("Unlock"), surface);
    unlock_->setObjectName(QStringLiteral("unlockButton"));
    unlock_->setProperty("norrinVariant", "filled");
    unlock_->setIcon(norrin::MaterialIcons::icon(QStringLiteral("fingerprint"), Qt::white, 20));
    unlock_->setMinimumHeight(48);
    unlock_->setCursor(Qt::PointingHandCursor);
    content->addWidget(unlock_);
    // Forwards the click as the overlay's own signal, so listeners never touch the button.
    connect(unlock_, &QPushButton::clicked, this, &LockOverlay::unlockRequested);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(surface, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void LockOverlay::setDeviceAuthenticationMissing(bool missing) {
    missing_->setVisible(missing);
}

void LockOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opaque: the page colour first, then the soft light over it.
    painter.fillRect(rect(), QColor::fromRgba(norrin::colors::kPageLight));
    // Centre at mid-width and 38% of the height, with a radius of 70% of the longer side; at 1280
    // × 720 that is (640, 273.6) with radius 896. The glow fades from violet at 16% through sky at
    // 8% to transparent.
    QRadialGradient light(QPointF(width() * 0.5, height() * 0.38),
                          std::max(width(), height()) * 0.7);
    light.setColorAt(
        0.0, norrin::NorrinTheme::withOpacity(QColor::fromRgba(norrin::colors::kViolet), 0.16));
    light.setColorAt(
        0.45, norrin::NorrinTheme::withOpacity(QColor::fromRgba(norrin::colors::kSky), 0.08));
    light.setColorAt(
        1.0, norrin::NorrinTheme::withOpacity(QColor::fromRgba(norrin::colors::kPageLight), 0.0));
    painter.fillRect(rect(), light);
}

void LockOverlay::keyPressEvent(QKeyEvent* event) {
    // Keys never reach the pages below; Tab stays inside the overlay.
    event->accept();
    // Return, Enter and Space reaching the overlay itself all press Unlock, whichever child lacks
    // focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        unlock_->click();
    }
}

void LockOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show, so Enter or Space unlocks without first clicking into the overlay.
    unlock_->setFocus(Qt::OtherFocusReason);
}

}  // namespace corvane
