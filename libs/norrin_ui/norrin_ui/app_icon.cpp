#include "norrin_ui/app_icon.h"

#include <QImage>
#include <QImageReader>

#include "norrin_ui/packed_image.h"

namespace norrin {
namespace {

constexpr int kSmallSide = 128;
constexpr const char* kSmallPacked = ":/norrin_ui/assets/icons/corvane-app-icon-128.argb";
constexpr int kMediumSide = 256;
constexpr const char* kMediumPacked = ":/norrin_ui/assets/icons/corvane-app-icon-256.argb";
constexpr const char* kLarge = ":/norrin_ui/assets/icons/corvane-app-icon.png";

QImage readPng(const char* path) {
    // Named format and no content sniffing: the built-in PNG reader is used without loading
    // every image-format plug-in to ask whether it knows the file better.
    QImageReader reader(QString::fromLatin1(path), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace

QPixmap AppIcon::pixmap(int side, qreal devicePixelRatio) {
    const int pixels = qRound(side * devicePixelRatio);
    const QImage image =
        pixels <= kSmallSide    ? PackedImage::fromResource(QString::fromLatin1(kSmallPacked))
        : pixels <= kMediumSide ? PackedImage::fromResource(QString::fromLatin1(kMediumPacked))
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
    // 128 and 256 pixels cover title bars and task switchers; the window system keeps a copy of
    // every size it is given, so the 512-pixel picture is not handed over. Both are packed
    // pixels: setting the icon decodes and scales nothing.
    QIcon icon;
    for (const char* packed : {kSmallPacked, kMediumPacked}) {
        const QImage image = PackedImage::fromResource(QString::fromLatin1(packed));
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

}  // namespace norrin
