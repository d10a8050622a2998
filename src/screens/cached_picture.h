#pragma once

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSize>
#include <QString>
#include <utility>

namespace corvane {

// The picture kept in Qt's pixmap cache under `key`; on a miss, `paint(QPainter&)` paints it on a
// clear square of `size` logical units at `ratio` device pixels per unit (antialiased), and it is
// kept. The key must name everything the picture depends on.
template <class Paint>
QPixmap cachedPicture(const QString& key, QSize size, qreal ratio, Paint&& paint) {
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    QImage picture((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    std::forward<Paint>(paint)(painter);
    painter.end();
    pixmap = QPixmap::fromImage(std::move(picture));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace corvane
