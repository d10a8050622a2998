#pragma once

#include <QMargins>
#include <QWidget>

class QVBoxLayout;

namespace norrin {

// A rounded panel: soft violet shadow, one-pixel stroke border, diagonal white-to-pastel fill.
// Its content sits inside the given padding; the margin around the panel leaves room for the
// shadow.
class SettingsSurface : public QWidget {
    Q_OBJECT
  public:
    // A panel holding `child` (may be null; add content through `contentLayout`).
    explicit SettingsSurface(QWidget* child = nullptr, QMargins padding = QMargins(18, 18, 18, 18),
                             QMargins margin = QMargins(0, 0, 0, 0), double radius = 24.0,
                             QWidget* parent = nullptr);
    // The layout inside the padding.
    QVBoxLayout* contentLayout() const { return layout_; }
    double radius() const { return radius_; }
    // The rectangle of the panel itself (inside the margin).
    QRectF panelRect() const;

  protected:
    // The alphas of the second and third gradient stops (48 % and 34 % for the panel).
    void setGradientAlphas(double middle, double end);
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* layout_;
    QMargins margin_;
    double radius_;
    double middleAlpha_ = 0.48;
    double endAlpha_ = 0.34;
};

}  // namespace norrin
