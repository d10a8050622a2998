/*
 * Draws the countdown ring of an account card and drives it from one shared frame timer. A ring
 * joins the shared FrameClock only while it is visible and motion is not reduced; each frame then
 * reads the clock and redraws the arc only if the fraction moved. Otherwise the ring shows the
 * whole-second fraction its card passes in. Each paint copies a cached picture of the background
 * and track, then draws the arc and the initial over it.
 */
#include "screens/smooth_totp_ring.h"

#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>

#include "core/totp.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/theme.h"
#include "screens/cached_picture.h"

namespace corvane {
namespace {

// One timer for every ticking ring: a frame every 16 ms while at least one ring listens.
class FrameClock : public QObject {
  public:
    static FrameClock& instance() {
        // Made on first use and never deleted, so a ring's destructor can always reach it to
        // unregister.
        static auto* clock = new FrameClock;
        return *clock;
    }
    void add(SmoothTotpRing* ring) {
        // A ring added twice is kept once, as a set; the timer runs from the first ring on.
        rings_.insert(ring);
        if (!timer_.isActive()) {
            timer_.start();
        }
    }
    void remove(SmoothTotpRing* ring) {
        rings_.remove(ring);
        // The timer stops as soon as no ring is left, so an idle screen gets no frames.
        if (rings_.isEmpty()) {
            timer_.stop();
        }
    }

  private:
    FrameClock() {
        timer_.setInterval(16);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // Iterates a copy, so rings added or removed while a frame runs do not disturb the
            // loop.
            const QSet<SmoothTotpRing*> rings = rings_;
            for (SmoothTotpRing* ring : rings) {
                // Rings scrolled out of sight are skipped: nothing of them is on screen.
                if (!ring->visibleRegion().isEmpty()) {
                    ring->onFrame();
                }
            }
        });
    }
    QSet<SmoothTotpRing*> rings_;
    QTimer timer_;
};

}  // namespace

SmoothTotpRing::SmoothTotpRing(const Clock& clock, std::int64_t period, QWidget* parent)
    : QWidget(parent), clock_(clock), period_(period) {
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ring fills its square itself, so its frames never repaint the card below it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    color_ = QColor::fromRgba(norrin::colors::kViolet);
    connect(&norrin::MotionPreference::instance(), &norrin::MotionPreference::changed, this,
            [this](bool) { followMotion(); });
}

SmoothTotpRing::~SmoothTotpRing() {
    // Only ticking rings are in the clock's set, so only they are removed.
    if (ticking_) {
        FrameClock::instance().remove(this);
    }
}

void SmoothTotpRing::setColor(const QColor& color) {
    if (color_ != color) {
        color_ = color;
        update();
    }
}

void SmoothTotpRing::setInitial(const QString& initial) {
    if (initial_ != initial) {
        initial_ = initial;
        update();
    }
}

void SmoothTotpRing::setSecondFraction(double fraction) {
    secondFraction_ = std::clamp(fraction, 0.0, 1.0);
    // Always stored, but drawn now only without ticking; otherwise it waits until ticking stops.
    if (!ticking_) {
        setFraction(secondFraction_);
    }
}

void SmoothTotpRing::onFrame() {
    // A period below one second draws no arc rather than asking Totp for a fraction.
    if (period_ < 1) {
        setFraction(0.0);
        return;
    }
    setFraction(Totp::remainingFractionAt(period_, clock_.now()));
}

void SmoothTotpRing::setFraction(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Unchanged fractions do not repaint, so frames that move nothing cost no paint.
    if (fraction != fraction_) {
        fraction_ = fraction;
        update();
    }
}

void SmoothTotpRing::followMotion() {
    // Runs on show, hide and each motion preference change; it only acts when the answer flips.
    const bool shouldTick = isVisible() && !norrin::MotionPreference::instance().reduceMotion();
    if (shouldTick == ticking_) {
        return;
    }
    ticking_ = shouldTick;
    if (ticking_) {
        FrameClock::instance().add(this);
        // Draws the current fraction at once instead of waiting for the next frame.
        onFrame();
    } else {
        FrameClock::instance().remove(this);
        // Falls back to the last whole-second fraction the card gave.
        setFraction(secondFraction_);
    }
}

void SmoothTotpRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followMotion();
}

void SmoothTotpRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followMotion();
}

QRectF SmoothTotpRing::trackBox() const {
    // With kStroke 3.4 the inset is 2.2, so the stroke's outer edge sits 0.5 inside the 40-unit
    // square.
    const double inset = kStroke / 2.0 + 0.5;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

QPixmap SmoothTotpRing::trackPicture() const {
    const qreal ratio = devicePixelRatioF();
    const QColor track = norrin::NorrinTheme::withOpacity(color_, 0.16);
    // Size, scale, background and track colour are all in the key, so rings alike share one
    // picture and a new colour gets its own.
    const QString key = QStringLiteral("corvane-ring-track-%1x%2@%3-%4-%5")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(background_.rgba(), 8, 16)
                            .arg(track.rgba(), 8, 16);
    return cachedPicture(key, size(), ratio, [&](QPainter& painter) {
        painter.fillRect(rect(), background_);
        painter.setPen(QPen(track, kStroke));
        painter.drawEllipse(trackBox());
    });
}

void SmoothTotpRing::paintEvent(QPaintEvent* /*event*/) {
    ++paintCount_;
    QPainter painter(this);
    // The background and the track are the same in every frame: only the arc and the initial
    // are drawn each time.
    painter.drawPixmap(0, 0, trackPicture());
    painter.setRenderHint(QPainter::Antialiasing);
    if (fraction_ > 0.0) {
        QPen arc(color_, kStroke, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(arc);
        // Qt counts angles in 1/16 degree, anticlockwise from 3 o'clock.
        painter.drawArc(trackBox(), 90 * 16, -static_cast<int>(fraction_ * 360.0 * 16.0));
    }
    painter.setPen(color_);
    painter.setFont(norrin::NorrinTheme::font(16, 800));
    painter.drawText(rect(), Qt::AlignCenter, initial_);
}

}  // namespace corvane
