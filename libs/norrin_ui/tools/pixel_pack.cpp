// Build step of the UI kit: turns a PNG, or an icon of the Material icon font, into the kit's
// packed-pixel form, which the program shows without running an image decoder or loading the
// icon font (see norrin_ui/packed_image.h and MaterialIcons::mask).
//   norrin_pixel_pack IN.png OUT.argb
//   norrin_pixel_pack --icon NAME PIXEL_SIZE RATIO OUT.argb
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "norrin_ui/material_icons.h"
#include "norrin_ui/packed_image.h"

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const bool icon = argc == 6 && std::strcmp(argv[1], "--icon") == 0;
    if (argc != 3 && !icon) {
        std::fprintf(stderr,
                     "usage: norrin_pixel_pack IN.png OUT.argb\n"
                     "       norrin_pixel_pack --icon NAME PIXEL_SIZE RATIO OUT.argb\n");
        return 2;
    }
    QImage image;
    if (icon) {
        const QString name = QString::fromLocal8Bit(argv[2]);
        const int pixelSize = std::atoi(argv[3]);
        const double ratio = std::atof(argv[4]);
        if (norrin::MaterialIcons::codePoint(name) == 0 || pixelSize <= 0 || ratio <= 0) {
            std::fprintf(stderr, "norrin_pixel_pack: no icon %s at %s pixels, ratio %s\n", argv[2],
                         argv[3], argv[4]);
            return 1;
        }
        image = norrin::MaterialIcons::drawMask(name, pixelSize, ratio);
    } else {
        QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
        image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "norrin_pixel_pack: cannot read %s: %s\n", argv[1],
                         qPrintable(reader.errorString()));
            return 1;
        }
    }
    QFile out(QString::fromLocal8Bit(argv[argc - 1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(norrin::PackedImage::pack(image)) < 0) {
        std::fprintf(stderr, "norrin_pixel_pack: cannot write %s\n", argv[argc - 1]);
        return 1;
    }
    return 0;
}
