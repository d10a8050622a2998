#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace norrin {

// Glyphs of the Material icon font (bundled in the kit's resources), looked up by their
// Material names ("lock", "fingerprint", "content_copy", …).
class MaterialIcons {
  public:
    // The code point of `name`, or 0 when the kit does not map that name.
    static char32_t codePoint(const QString& name);
    // Every name the kit maps, sorted.
    static QStringList names();
    // The glyph of `name` as text (empty when unknown).
    static QString glyph(const QString& name);
    // The icon font at `pixelSize` logical pixels.
    static QFont font(double pixelSize);
    // Draws `name` centred in `box` in `color` at `pixelSize`.
    static void paint(QPainter& painter, const QRectF& box, const QString& name,
                      const QColor& color, double pixelSize);
    // A QIcon of `name` drawn in `color` on a square of `pixelSize`, for buttons and menus.
    static QIcon icon(const QString& name, const QColor& color, int pixelSize = 24);

    // `name` white on transparent, centred on a square of `pixelSize` at `ratio` device pixels
    // per pixel, as `icon` colours it. The build packs the icons the first frames show (see
    // the kit's CMakeLists.txt), so those load no icon font; any other is drawn now.
    static QImage mask(const QString& name, int pixelSize, qreal ratio);
    // The same, always drawn (the build's pack tool makes the packed ones with it).
    static QImage drawMask(const QString& name, int pixelSize, qreal ratio);
    // Where the packed mask of `name` at `pixelSize` and `ratio` is in the kit's resources.
    static QString packedMaskPath(const QString& name, int pixelSize, qreal ratio);
};

}  // namespace norrin
