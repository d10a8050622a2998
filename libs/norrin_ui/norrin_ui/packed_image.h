#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace norrin {

// Pictures the first frame needs, stored as ready-to-paint pixels: the magic "NPX1", width and
// height as 32-bit little-endian numbers, then premultiplied ARGB32 rows. Showing one costs no
// image decoder (Qt's reader would load every image-format plug-in before decoding the first
// PNG). The build makes them from the kit's PNGs with norrin_pixel_pack.
class PackedImage {
  public:
    // The packed form of `image`.
    static QByteArray pack(const QImage& image);
    // The picture in `bytes`, sharing their memory (which must outlive the image); null when
    // the bytes are not a packed picture.
    static QImage unpack(const QByteArray& bytes);
    // The packed picture at resource `path` (read in place when stored uncompressed); null when
    // it is missing.
    static QImage fromResource(const QString& path);
};

}  // namespace norrin
