#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace norrin {

// Soft drop shadows for custom-painted rounded shapes (panels, tiles, badges). The blurred
// shadow image is cached per size, radius, blur and colour, so repaints cost one image draw.
class SoftShadow {
  public:
    // Paints the shadow of the rounded rectangle `shape` (corner `radius`), moved by `offset`
    // and blurred over `blur` logical pixels, in `color`.
    static void paint(QPainter& painter, const QRectF& shape, double radius, const QColor& color,
                      double blur, QPointF offset);
};

}  // namespace norrin
