/*
 * Paints a white gradient band that sweeps across a circle on a repeating clock, and runs that
 * clock only while the overlay is visible, unfrozen and motion is allowed. The looping animation's
 * value is the fraction of the cycle. bandLeft turns that fraction into the band's position, and
 * showAt freezes one fraction for still pictures.
 */
#include "norrin_ui/circular_code_glare.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "norrin_ui/motion_preference.h"

namespace norrin {

// The sweep takes the first 29 % of the cycle, about 1392 of 4800 ms. The left edge moves from
// −0.4 w to +w, so the 0.4 w band starts wholly left of the box and ends wholly right of it. For
// example, with w 200 at fraction 0.145, progress is 0.5 and left is −80 + 140 = 60.
std::optional<double> CircularCodeGlare::bandLeft(double cycleFraction, double width) {
    constexpr double kSweepPart = 0.29;
    if (cycleFraction < 0.0 || cycleFraction > kSweepPart) {
        return std::nullopt;
    }
    const double progress = cycleFraction / kSweepPart;
    return -0.4 * width + progress * 1.4 * width;
}

CircularCodeGlare::CircularCodeGlare(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("circularCodeGlare"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    clock_.setStartValue(0.0);
    clock_.setEndValue(1.0);
    clock_.setDuration(kCycleMs);
    clock_.setLoopCount(-1);
    connect(&clock_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&MotionPreference::instance(), &MotionPreference::changed, this,
            [this] { updatePlayback(); });
}

bool CircularCodeGlare::isAnimating() const {
    return clock_.state() == QAbstractAnimation::Running;
}

void CircularCodeGlare::showAt(double cycleFraction) {
    frozen_ = cycleFraction;
    clock_.stop();
    update();
}

void CircularCodeGlare::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updatePlayback();
}

void CircularCodeGlare::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updatePlayback();
}

void CircularCodeGlare::updatePlayback() {
    // showAt's frozen fraction is never cleared here, so a frozen glare keeps its clock stopped.
    const bool run = isVisible() && !frozen_ && !MotionPreference::instance().reduceMotion();
    if (run && clock_.state() != QAbstractAnimation::Running) {
        clock_.start();
    } else if (!run && clock_.state() == QAbstractAnimation::Running) {
        clock_.stop();  // releases the animation clock
    }
    update();
}

void CircularCodeGlare::paintEvent(QPaintEvent* /*event*/) {
    if (MotionPreference::instance().reduceMotion()) {
        return;
    }
    const double fraction = frozen_ ? *frozen_ : clock_.currentValue().toDouble();
    const double w = width();
    const std::optional<double> left = bandLeft(fraction, w);
    if (!left) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip is the circle inscribed in the box and centred on its shorter side, while the
    // band's position and width follow the full width.
    const double side = std::min(width(), height());
    QPainterPath circle;
    circle.addEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
    painter.setClipPath(circle);
    const double bandWidth = 0.4 * w;
    QLinearGradient band(*left, 0, *left + bandWidth, 0);
    band.setColorAt(0.0, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 255, 255, 0xB8));
    band.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(QRectF(*left, 0, bandWidth, height()), band);
}

}  // namespace norrin
