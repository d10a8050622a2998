/*
 * Draws a three-layer bird as a progress indicator and runs its animation only while it can be
 * seen. A looping QVariantAnimation acts as a clock, and each tick repaints. paintEvent turns the
 * clock's elapsed time into two eased controller values, a vertical bob and a wing flap. It draws
 * the body and the rotated wings from pixmaps that ensureLayers rebuilds when the size or screen
 * ratio changes. updatePlayback decides whether the clock runs from visibility, a pose frozen by
 * showPose and the shared reduced-motion preference.
 */
#include "norrin_ui/bird_loader.h"

#include <QEasingCurve>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtMath>
#include <cmath>

#include "norrin_ui/motion_preference.h"
#include "norrin_ui/packed_image.h"

namespace norrin {
namespace {

// One loop of the clock covers whole periods of both controllers: 2 × 350 and 2 × 120 ms.
constexpr int kLoopMs = 8400;
// Wings turn by up to 12 degrees either way.
constexpr double kMaxWingRadians = 0.20943951023931953;
// Turning points of the wings in alignment units of the bird's square.
constexpr QPointF kLeftPivot(-0.02380597, -0.0288656);
constexpr QPointF kRightPivot(0.20150217, -0.02388997);

// Side of the small layer pictures.
constexpr int kSmallSide = 96;

// The decoded layers, read once per program. The small ones come packed as ready pixels (the
// loader shows in the first frame); the large ones go through the PNG decoder.
const std::array<QImage, 3>& layerImages(bool small) {
    // Each branch holds its own function-local static, so the small set is loaded only if a bird
    // is drawn at 96 device pixels or less, and the large set only if one is drawn larger. A layer
    // that fails to load stays a null image.
    if (small) {
        static const std::array<QImage, 3> images = [] {
            std::array<QImage, 3> packed;
            for (std::size_t i = 0; i < packed.size(); ++i) {
                packed[i] = PackedImage::fromResource(BirdLoader::smallLayerPaths()[i]);
            }
            return packed;
        }();
        return images;
    }
    static const std::array<QImage, 3> images = [] {
        std::array<QImage, 3> decoded;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            decoded[i] = QImageReader(BirdLoader::layerPaths()[i], "png").read();
        }
        return decoded;
    }();
    return images;
}

// Built once, this maps linear progress in [0, 1] to a value that starts and ends slowly, so the
// bob and the flap linger at their turning points.
const QEasingCurve& easeInOut() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

}  // namespace

const std::array<QString, 3>& BirdLoader::layerPaths() {
    static const std::array<QString, 3> paths = {
        QStringLiteral(":/norrin_ui/assets/bird_loader/bird_loader_wing_left.png"),
        QStringLiteral(":/norrin_ui/assets/bird_loader/bird_loader_body.png"),
        QStringLiteral(":/norrin_ui/assets/bird_loader/bird_loader_wing_right.png"),
    };
    return paths;
}

const std::array<QString, 3>& BirdLoader::smallLayerPaths() {
    static const std::array<QString, 3> paths = {
        QStringLiteral(":/norrin_ui/assets/bird_loader/small/bird_loader_wing_left.argb"),
        QStringLiteral(":/norrin_ui/assets/bird_loader/small/bird_loader_body.argb"),
        QStringLiteral(":/norrin_ui/assets/bird_loader/small/bird_loader_wing_right.argb"),
    };
    return paths;
}

BirdLoader::BirdLoader(double size, const QString& label, QWidget* parent)
    : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("birdLoader"));
    setAccessibleName(label);
    setAccessibleDescription(label);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    clock_.setStartValue(0);
    clock_.setEndValue(kLoopMs);
    clock_.setDuration(kLoopMs);
    // The clock runs without end from 0 to 8400 ms. A value change only schedules a repaint;
    // paintEvent reads the elapsed time itself.
    clock_.setLoopCount(-1);
    connect(&clock_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&MotionPreference::instance(), &MotionPreference::changed, this,
            [this] { updatePlayback(); });
}

void BirdLoader::setBirdSize(double size) {
    // An unchanged size skips the resize and repaint. A new size also invalidates the layer cache,
    // because ensureLayers compares size_ with layersSize_.
    if (size == size_) {
        return;
    }
    size_ = size;
    setFixedSize(sizeHint());
    update();
}

QSize BirdLoader::sizeHint() const {
    // The extra height leaves room for the bob. For example, size 40 gives 40 × 52, since 40 ×
    // 1.28 = 51.2 rounds up to 52.
    return {static_cast<int>(std::ceil(size_)), static_cast<int>(std::ceil(size_ * 1.28))};
}

bool BirdLoader::isAnimating() const {
    return clock_.state() == QAbstractAnimation::Running;
}

bool BirdLoader::isStill() const {
    return MotionPreference::instance().reduceMotion();
}

void BirdLoader::showPose(double bob, double flap) {
    // Both values are clamped to [0, 1]. Nothing here clears pose_, so after a pose is shown
    // updatePlayback never restarts the clock.
    pose_ = std::make_pair(std::clamp(bob, 0.0, 1.0), std::clamp(flap, 0.0, 1.0));
    clock_.stop();
    update();
}

void BirdLoader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updatePlayback();
}

void BirdLoader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updatePlayback();
}

void BirdLoader::updatePlayback() {
    // The clock runs only while the widget is visible, no pose is frozen and motion is not
    // reduced. start and stop are called only when that state changes.
    const bool run = isVisible() && !pose_ && !MotionPreference::instance().reduceMotion();
    if (run && clock_.state() != QAbstractAnimation::Running) {
        clock_.start();
    } else if (!run && clock_.state() == QAbstractAnimation::Running) {
        clock_.stop();
    }
    update();
}

// For example, at 500 ms the bob (half 350) has period 700 and phase 500, past the half, so it
// falls back to (700 − 500) / 350 ≈ 0.57. The flap (half 120) has phase 500 mod 240 = 20 and rises
// to 20 / 120 ≈ 0.17. Since 8400 = 12 × 700 = 35 × 240, neither value jumps when the loop wraps.
double BirdLoader::controllerValue(int elapsedMs, int halfMs) {
    const int period = 2 * halfMs;
    const int phase = elapsedMs % period;
    const double linear = phase < halfMs ? static_cast<double>(phase) / halfMs
                                         : static_cast<double>(period - phase) / halfMs;
    return easeInOut().valueForProgress(linear);
}

void BirdLoader::ensureLayers() {
    const qreal ratio = devicePixelRatioF();
    // Layers are rebuilt only when the size or the device pixel ratio has changed since the last
    // build. layersSize_ starts at −1, so the first paint always builds.
    if (layersSize_ == size_ && layersRatio_ == ratio) {
        return;
    }
    // This is the side in device pixels, at least 1. For example, size 40 at ratio 2 gives 80,
    // which is no more than 96, so the packed small layers are used. Size 64 at ratio 2 gives 128,
    // which uses the decoded PNGs.
    const int side = std::max(1, static_cast<int>(std::lround(size_ * ratio)));
    const std::array<QImage, 3>& sources = layerImages(side <= kSmallSide);
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        if (sources[i].isNull()) {
            continue;  // keeps the previous image while none can be had
        }
        QPixmap scaled = QPixmap::fromImage(
            sources[i].scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        scaled.setDevicePixelRatio(ratio);
        layers_[i] = scaled;
    }
    layersSize_ = size_;
    layersRatio_ = ratio;
}

void BirdLoader::paintEvent(QPaintEvent* /*event*/) {
    ensureLayers();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Medium filtering above 48, low at 48 or less.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, size_ > 48.0);
    const double s = size_;
    // The square is centred in the taller widget: size 40 in a 40 × 52 box puts the origin at (0,
    // 6).
    const QPointF origin((width() - s) / 2.0, (height() - s) / 2.0);
    const QSizeF square(s, s);

    if (MotionPreference::instance().reduceMotion()) {
        painter.drawPixmap(QRectF(origin, square), layers_[1], QRectF(layers_[1].rect()));
        return;
    }
    double bob = 0.0;
    double flap = 0.5;
    if (pose_) {
        std::tie(bob, flap) = *pose_;
    } else {
        const int elapsed = clock_.currentTime();
        bob = controllerValue(elapsed, kBobMs);
        flap = controllerValue(elapsed, kFlapMs);
    }
    // Flap values 0, 0.5 and 1 give −12, 0 and +12 degrees. Bob values 0 and 1 give no drop, and
    // bob 0.5 gives the deepest drop, 0.045 × size, which is 1.8 pixels at size 40.
    const double angle = (flap * 2.0 - 1.0) * kMaxWingRadians;
    const double drop = std::sin(bob * M_PI) * 0.045 * s;
    painter.translate(origin.x(), origin.y() + drop);

    auto drawWing = [&](const QPixmap& wing, QPointF pivotAlignment) {
        // Alignment runs from −1 to 1 across the square, so an alignment a lands at (a + 1) / 2 ×
        // s. For example, x −0.0238 at size 40 is about 19.5 pixels. The wing rotates about that
        // point.
        const QPointF pivot((pivotAlignment.x() + 1.0) / 2.0 * s,
                            (pivotAlignment.y() + 1.0) / 2.0 * s);
        painter.save();
        painter.translate(pivot);
        painter.rotate(qRadiansToDegrees(angle));
        painter.translate(-pivot);
        painter.drawPixmap(QRectF(QPointF(0, 0), square), wing, QRectF(wing.rect()));
        painter.restore();
    };
    // The layers are drawn in stacking order, so the body covers the wing roots. Both wings turn
    // by the same angle.
    drawWing(layers_[0], kLeftPivot);
    painter.drawPixmap(QRectF(QPointF(0, 0), square), layers_[1], QRectF(layers_[1].rect()));
    drawWing(layers_[2], kRightPivot);
}

}  // namespace norrin
