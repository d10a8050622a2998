// Build step of the UI kit: turns a PNG into the kit's packed-pixel form, which the program shows
// without running an image decoder (see norrin_ui/packed_image.h).
//   norrin_pixel_pack IN.png OUT.argb
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cstdio>

#include "norrin_ui/packed_image.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: norrin_pixel_pack IN.png OUT.argb\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "norrin_pixel_pack: cannot read %s: %s\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(norrin::PackedImage::pack(image)) < 0) {
        std::fprintf(stderr, "norrin_pixel_pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
