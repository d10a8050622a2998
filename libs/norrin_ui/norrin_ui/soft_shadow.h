#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace norrin {

// Soft drop shadows for custom-painted rounded shapes (panels, tiles, badges). A shadow is drawn
// in nine pieces from the blurred shadow of a small rounded square, cached per radius, blur and
// colour, so any size of shape costs a few kilobytes and nine image draws.
class SoftShadow {
  public:
    // Paints the shadow of the rounded rectangle `shape` (corner `radius`), moved by `offset`
    // and blurred over `blur` logical pixels, in `color`.
    static void paint(QPainter& painter, const QRectF& shape, double radius, const QColor& color,
                      double blur, QPointF offset);
};

}  // namespace norrin
