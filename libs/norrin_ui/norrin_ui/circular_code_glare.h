#pragma once

#include <QVariantAnimation>
#include <QWidget>
#include <optional>

namespace norrin {

// The light sweep over a shown circular code: every 4800 ms a soft white band crosses the box
// from left to right during the first 29 % of the cycle, clipped to the inscribed circle. It
// takes no input and is not shown when animations are reduced.
class CircularCodeGlare : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kCycleMs = 4800;

    // The band's left edge at `cycleFraction` (0 to 1) of a cycle in a box `width` wide, or no
    // value in the part of the cycle where nothing is drawn.
    static std::optional<double> bandLeft(double cycleFraction, double width);

    // A glare overlay filling `parent`'s box (the owner sets the geometry).
    explicit CircularCodeGlare(QWidget* parent = nullptr);
    // True while the animation clock runs.
    bool isAnimating() const;
    // Stops the clock and shows the sweep at `cycleFraction` (still pictures).
    void showAt(double cycleFraction);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void updatePlayback();

    QVariantAnimation clock_;
    std::optional<double> frozen_;
};

}  // namespace norrin
