#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QVariantAnimation>

namespace corvane {

// The round scan button at the bottom of the home screen: a 74-unit jewel inside a 94-unit ring
// whose light turns once every 2.4 s and pulses with the turn; still under reduced motion and
// while disabled.
class ScanJewelDock : public QAbstractButton {
    Q_OBJECT
  public:
    // Side of the ring.
    static constexpr int kSide = 94;
    // One turn of the ring in milliseconds.
    static constexpr int kTurnMs = 2400;

    // A dock button; connect `clicked` to the scan action.
    explicit ScanJewelDock(QWidget* parent = nullptr);
    // True while the ring turns.
    bool isSpinning() const { return spin_.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override { return {kSide, kSide}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void followMotion();
    // The jewel with its highlight and icon on a clear square, painted once per scale and
    // pressed state: each frame of the turn lays it over the glow and the ring.
    QPixmap jewelPicture() const;

    QVariantAnimation spin_;  // the turn angle in degrees
};

}  // namespace corvane
