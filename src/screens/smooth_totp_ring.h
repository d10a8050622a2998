#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "core/clock.h"

namespace corvane {

// The countdown ring of an account card: a track circle and, over it, an arc with round ends
// from 12 o'clock clockwise over the fraction of the time step that is left, with the issuer's
// initial in the middle. With motion on, a shared frame clock moves the arc every frame; with
// reduced motion it follows the whole seconds its card gives it. It repaints only when the
// fraction or a colour changed, and only its own square.
class SmoothTotpRing : public QWidget {
    Q_OBJECT
  public:
    // Side of the ring in logical units.
    static constexpr int kSide = 40;
    // Width of the track and the arc.
    static constexpr double kStroke = 3.4;

    // A ring for time steps of `period` seconds, reading "now" from `clock` (which outlives it).
    SmoothTotpRing(const Clock& clock, std::int64_t period, QWidget* parent = nullptr);
    ~SmoothTotpRing() override;

    // Sets the arc colour (the track is the same colour at 16 % opacity) and the initial's.
    void setColor(const QColor& color);
    // The colour under the ring (the card's panel), painted first.
    void setBackground(const QColor& color) { background_ = color; }
    // The letter in the middle.
    void setInitial(const QString& initial);
    // The whole-second fraction used while motion is reduced (its card sets it every second).
    void setSecondFraction(double fraction);
    // The fraction drawn now, in [0, 1].
    double fraction() const { return fraction_; }
    // True while the frame clock drives the ring.
    bool isTicking() const { return ticking_; }
    // How many times the ring painted itself (for measurements).
    int paintCount() const { return paintCount_; }
    // Advances to the current frame: recomputes the smooth fraction and repaints if it moved.
    void onFrame();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void followMotion();
    void setFraction(double fraction);
    // The square the track and the arc run along (the middle of their stroke).
    QRectF trackBox() const;
    // The background with the track circle, painted once per size, scale and colours (and
    // shared by the rings alike): every frame copies it and draws the arc and the initial on it.
    QPixmap trackPicture() const;

    const Clock& clock_;
    std::int64_t period_;
    QColor color_;
    QColor background_ = Qt::white;  // what the ring stands on
    QString initial_;
    double fraction_ = 1.0;
    double secondFraction_ = 1.0;
    bool ticking_ = false;
    int paintCount_ = 0;
};

}  // namespace corvane
