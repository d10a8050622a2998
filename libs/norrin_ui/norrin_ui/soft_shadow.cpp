#include "norrin_ui/soft_shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace norrin {
namespace {

// One pass of a horizontal or vertical box blur over the alpha channel.
void boxBlurAlpha(QImage& image, int radius, bool horizontal) {
    if (radius < 1) {
        return;
    }
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<int> source(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i) {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            source[static_cast<std::size_t>(i)] =
                qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]);
        }
        int sum = 0;
        const int window = 2 * radius + 1;
        for (int i = -radius; i <= radius; ++i) {
            sum += (i >= 0 && i < length) ? source[static_cast<std::size_t>(i)] : 0;
        }
        for (int i = 0; i < length; ++i) {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(0, 0, 0, sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum -= (out >= 0) ? source[static_cast<std::size_t>(out)] : 0;
            sum += (in < length) ? source[static_cast<std::size_t>(in)] : 0;
        }
    }
}

// The alpha of a rounded rectangle of `size` device pixels (corner `radius`) blurred over `blur`
// device pixels, with a free margin of ceil(`blur`) all round.
QImage blurredShape(QSize size, double radius, double blur) {
    const int margin = static_cast<int>(std::ceil(blur));
    QImage image(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(QPointF(margin, margin), QSizeF(size)), radius, radius);
    }
    // Three box passes approximate a Gaussian whose spread is about `blur`.
    const int pass = std::max(1, static_cast<int>(std::lround(blur / 3.0)));
    for (int i = 0; i < 3; ++i) {
        boxBlurAlpha(image, pass, true);
        boxBlurAlpha(image, pass, false);
    }
    return image;
}

// The blurred shape tinted in `color` (all sizes in device pixels), cached by its look.
const QImage& tintedShadow(QSize size, double radius, double blur, const QColor& color) {
    const QString key = QStringLiteral("%1x%2 r%3 b%4 c%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(color.rgba());
    static QCache<QString, QImage> cache(64);
    QImage* image = cache.object(key);
    if (image == nullptr) {
        QImage shadow = blurredShape(size, radius, blur);
        QPainter tint(&shadow);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), color);
        tint.end();
        image = new QImage(std::move(shadow));
        cache.insert(key, image);
    }
    return *image;
}

}  // namespace

void SoftShadow::paint(QPainter& painter, const QRectF& shape, double radius, const QColor& color,
                       double blur, QPointF offset) {
    if (shape.isEmpty() || color.alpha() == 0) {
        return;
    }
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const int margin = static_cast<int>(std::ceil(blur * ratio));  // device pixels
    const int corner = static_cast<int>(std::ceil(radius * ratio));
    const QRectF outer = shape.translated(offset).adjusted(-margin / ratio, -margin / ratio,
                                                           margin / ratio, margin / ratio);
    // Drawn in nine pieces from the shadow of a small rounded square: its corners as they are,
    // its middle row and column stretched. A blurred edge farther than the blur from any corner
    // is the same all along, so this matches blurring the whole shape, at a fraction of the
    // memory and time.
    const int slice = corner + 2 * margin;  // each corner piece's side, device pixels
    const double sliceLogical = slice / ratio;
    if (outer.width() < 2 * sliceLogical || outer.height() < 2 * sliceLogical) {
        // Smaller than its own corners: blurred whole.
        const QImage& whole =
            tintedShadow((shape.size() * ratio).toSize(), radius * ratio, blur * ratio, color);
        painter.drawImage(outer, whole, QRectF(whole.rect()));
        return;
    }
    const int side = 2 * (corner + margin) + 1;
    const QImage& small = tintedShadow(QSize(side, side), radius * ratio, blur * ratio, color);
    const double xs[] = {outer.left(), outer.left() + sliceLogical, outer.right() - sliceLogical,
                         outer.right()};
    const double ys[] = {outer.top(), outer.top() + sliceLogical, outer.bottom() - sliceLogical,
                         outer.bottom()};
    const int sourceStart[] = {0, slice, slice + 1};
    const int sourceLength[] = {slice, 1, slice};
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF target(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1]));
            if (target.isEmpty()) {
                continue;
            }
            painter.drawImage(target, small,
                              QRectF(sourceStart[column], sourceStart[row], sourceLength[column],
                                     sourceLength[row]));
        }
    }
    painter.restore();
}

}  // namespace norrin
