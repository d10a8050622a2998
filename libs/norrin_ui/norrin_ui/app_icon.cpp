#include "norrin_ui/app_icon.h"

#include <QImage>
#include <QImageReader>

#include "norrin_ui/packed_image.h"

namespace norrin {
namespace {

constexpr int kSmallSide = 128;
constexpr const char* kSmallPacked = ":/norrin_ui/assets/icons/corvane-app-icon-128.argb";
constexpr const char* kLarge = ":/norrin_ui/assets/icons/corvane-app-icon.png";

QImage readPng(const char* path) {
    QImageReader reader(QString::fromLatin1(path), "png");
    return reader.read();
}

}  // namespace

QPixmap AppIcon::pixmap(int side, qreal devicePixelRatio) {
    const int pixels = qRound(side * devicePixelRatio);
    const QImage image = pixels <= kSmallSide
                             ? PackedImage::fromResource(QString::fromLatin1(kSmallPacked))
                             : readPng(kLarge);
    if (image.isNull()) {
        return {};
    }
    QPixmap scaled = QPixmap::fromImage(
        image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

QIcon AppIcon::windowIcon() {
    QIcon icon;
    for (const QImage& image :
         {PackedImage::fromResource(QString::fromLatin1(kSmallPacked)), readPng(kLarge)}) {
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

}  // namespace norrin
