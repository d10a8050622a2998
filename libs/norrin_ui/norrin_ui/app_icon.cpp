#include "norrin_ui/app_icon.h"

#include <QImage>
#include <QImageReader>

namespace norrin {
namespace {

constexpr int kSmallSide = 128;
constexpr const char* kSmall = ":/norrin_ui/assets/icons/corvane-app-icon-128.png";
constexpr const char* kLarge = ":/norrin_ui/assets/icons/corvane-app-icon.png";

QImage readPng(const char* path) {
    QImageReader reader(QString::fromLatin1(path), "png");
    return reader.read();
}

}  // namespace

QPixmap AppIcon::pixmap(int side, qreal devicePixelRatio) {
    const int pixels = qRound(side * devicePixelRatio);
    const QImage image = readPng(pixels <= kSmallSide ? kSmall : kLarge);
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
    for (const char* path : {kSmall, kLarge}) {
        const QImage image = readPng(path);
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

}  // namespace norrin
