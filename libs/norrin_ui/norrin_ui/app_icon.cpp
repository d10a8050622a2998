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
    // Named format and no content sniffing: the built-in PNG reader is used without loading
    // every image-format plug-in to ask whether it knows the file better.
    QImageReader reader(QString::fromLatin1(path), "png");
    reader.setAutoDetectImageFormat(false);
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
    // 128 and 256 pixels cover title bars and task switchers; the window system keeps a copy of
    // every size it is given, so the 512-pixel picture is not handed over whole.
    QIcon icon;
    const QImage small = PackedImage::fromResource(QString::fromLatin1(kSmallPacked));
    if (!small.isNull()) {
        icon.addPixmap(QPixmap::fromImage(small));
    }
    const QImage large = readPng(kLarge);
    if (!large.isNull()) {
        icon.addPixmap(QPixmap::fromImage(
            large.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    return icon;
}

}  // namespace norrin
