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

QImage blurredShape(QSize size, double radius, double blur, qreal ratio) {
    const int margin = static_cast<int>(std::ceil(blur * ratio));
    QImage image(size * ratio + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(margin, margin, size.width() * ratio, size.height() * ratio),
                                radius * ratio, radius * ratio);
    }
    // Three box passes approximate a Gaussian whose spread is about `blur`.
    const int pass = std::max(1, static_cast<int>(std::lround(blur * ratio / 3.0)));
    for (int i = 0; i < 3; ++i) {
        boxBlurAlpha(image, pass, true);
        boxBlurAlpha(image, pass, false);
    }
    return image;
}

}  // namespace

void SoftShadow::paint(QPainter& painter, const QRectF& shape, double radius, const QColor& color,
                       double blur, QPointF offset) {
    if (shape.isEmpty() || color.alpha() == 0) {
        return;
    }
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size = shape.size().toSize();
    const QString key = QStringLiteral("%1x%2 r%3 b%4 c%5 d%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(color.rgba())
                            .arg(ratio);
    static QCache<QString, QImage> cache(64);
    QImage* image = cache.object(key);
    if (image == nullptr) {
        QImage shadow = blurredShape(size, radius, blur, ratio);
        QPainter tint(&shadow);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), color);
        tint.end();
        shadow.setDevicePixelRatio(ratio);
        image = new QImage(std::move(shadow));
        cache.insert(key, image);
    }
    const double margin = std::ceil(blur * ratio) / ratio;
    painter.drawImage(shape.topLeft() + offset - QPointF(margin, margin), *image);
}

}  // namespace norrin
