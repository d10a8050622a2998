#include "norrin_visual_code/visual_code_image_io.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_error.h"
#include "norrin_visual_code/visual_code_raster.h"

namespace norrin {
namespace {

// Reads the upright image, or a null image when the format is not recognised.
QImage readImage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        throw VisualCodeImageError("Cannot decode image: " + reader.errorString().toStdString());
    }
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_RGB888:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
        case QImage::Format_Grayscale8:
            return image;
        case QImage::Format_Indexed8:
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return image.convertToFormat(QImage::Format_RGB888);
        default:
            return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                 : QImage::Format_RGB32);
    }
}

// A view of a QImage of one of the formats readImage returns.
VisualCodeImageView viewOf(const QImage& image) {
    VisualCodeImageView view;
    view.data = image.constBits();
    view.width = image.width();
    view.height = image.height();
    view.rowStride = image.bytesPerLine();
    switch (image.format()) {
        case QImage::Format_RGB888:
            view.pixelStride = 3;
            view.redOffset = 0;
            view.greenOffset = 1;
            view.blueOffset = 2;
            break;
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
            view.pixelStride = 4;
            view.redOffset = 0;
            view.greenOffset = 1;
            view.blueOffset = 2;
            break;
        case QImage::Format_Grayscale8:
            view.pixelStride = 1;
            view.redOffset = view.greenOffset = view.blueOffset = 0;
            break;
        default:  // 0xAARRGGBB words
            view.pixelStride = 4;
            if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
                view.redOffset = 2;
                view.greenOffset = 1;
                view.blueOffset = 0;
            } else {
                view.redOffset = 1;
                view.greenOffset = 2;
                view.blueOffset = 3;
            }
            break;
    }
    return view;
}

}  // namespace

VisualCodeDecoder::ImageFileReader VisualCodeImageIo::reader() {
    return [](std::span<const std::uint8_t> bytes,
              const std::function<void(const VisualCodeImageView&)>& consume) {
        const QImage image = readImage(bytes);
        if (image.isNull()) {
            return false;
        }
        consume(viewOf(image));
        return true;
    };
}

VisualCodeDecoder VisualCodeImageIo::makeDecoder() {
    return VisualCodeDecoder(reader());
}

std::optional<VisualCodeRgbImage> VisualCodeImageIo::readRgb(std::span<const std::uint8_t> bytes) {
    const QImage image = readImage(bytes);
    if (image.isNull()) {
        return std::nullopt;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    VisualCodeRgbImage out;
    out.width = rgb.width();
    out.height = rgb.height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        const uchar* row = rgb.constScanLine(y);
        std::copy(row, row + static_cast<std::ptrdiff_t>(out.width) * 3,
                  out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 3);
    }
    return out;
}

std::vector<std::uint8_t> VisualCodeImageIo::encodePng(const VisualCodeRgbImage& image) {
    const QImage wrapped(image.pixels.data(), image.width, image.height, image.width * 3,
                         QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(wrapped)) {
        throw VisualCodeImageError("Cannot encode PNG: " + writer.errorString().toStdString());
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> VisualCodeImageIo::png(const std::vector<bool>& bits, int size) {
    return encodePng(VisualCodeRaster::render(bits, size));
}

std::vector<std::uint8_t> VisualCodeImageIo::rasterPacketPng(std::span<const std::uint8_t> blob,
                                                             int size) {
    const VisualCodeEncoder encoder;
    return png(encoder.encodeToBits(blob), size);
}

}  // namespace norrin
