/*
 * Converts between QImage and a raw layout: a 12-byte header, then rows of four bytes per pixel
 * with no padding. pack converts the image to one fixed format and strips row padding. unpack
 * checks the header, the size cap and the exact length, then wraps the bytes without copying.
 * fromResource reads uncompressed resources in place and copies the pixels only when the resource
 * had to be decompressed.
 */
#include "norrin_ui/packed_image.h"

#include <QResource>
#include <QtEndian>
#include <cstring>

namespace norrin {
namespace {

constexpr char kMagic[4] = {'N', 'P', 'X', '1'};
constexpr qsizetype kHeaderSize = 12;
// Caps each side, which keeps width × height × 4 (at most 64 MiB) and the int casts in unpack in
// range.
constexpr quint32 kMaxSide = 4096;

}  // namespace

QByteArray PackedImage::pack(const QImage& image) {
    // After the conversion every pixel is 4 bytes, whatever the input format was.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray out(kHeaderSize, '\0');
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    qToLittleEndian<quint32>(static_cast<quint32>(pixels.width()), out.data() + 4);
    qToLittleEndian<quint32>(static_cast<quint32>(pixels.height()), out.data() + 8);
    // Copied row by row because scan lines may be padded past width × 4, and the packed stride
    // must be exactly width × 4.
    for (int y = 0; y < pixels.height(); ++y) {
        out.append(reinterpret_cast<const char*>(pixels.constScanLine(y)),
                   static_cast<qsizetype>(pixels.width()) * 4);
    }
    return out;
}

QImage PackedImage::unpack(const QByteArray& bytes) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0) {
        return {};
    }
    const quint32 width = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint32 height = qFromLittleEndian<quint32>(bytes.constData() + 8);
    // An exact length rejects truncated or trailing data. Example: 16×16 must be 12 + 1024 = 1036
    // bytes.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        bytes.size() != kHeaderSize + static_cast<qsizetype>(width) * height * 4) {
        return {};
    }
    // Pixels in this layout are in the machine's byte order, which packing and unpacking share.
    return QImage(reinterpret_cast<const uchar*>(bytes.constData() + kHeaderSize),
                  static_cast<int>(width), static_cast<int>(height), static_cast<int>(width) * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

QImage PackedImage::fromResource(const QString& path) {
    const QResource resource(path);
    if (!resource.isValid()) {
        return {};
    }
    // Uncompressed data points into the program's image. The decompressed array below dies at
    // return, so that path detaches the pixels with copy.
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
        return unpack(resource.uncompressedData());  // the program's image outlives the picture
    }
    const QByteArray bytes = resource.uncompressedData();
    return unpack(bytes).copy();
}

}  // namespace norrin
