/*
 * Reads raster image files through Qt and writes PNG. Bytes are sorted by their leading signature
 * in rasterFormatOf. readImage then hands them only to Qt's reader for that format, checks the
 * pixel count from the header before decoding, and brings the result to one of six formats that
 * viewOf can describe as a VisualCodeImageView. reader() tries the libjpeg grey path for JPEG
 * first and falls back to readImage. encodePng, png and rasterPacketPng go the other way, from
 * bits to a raster to PNG bytes.
 */
#include "norrin_visual_code/visual_code_image_io.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <mutex>
#include <string>
#include <string_view>

#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_error.h"
#include "norrin_visual_code/visual_code_jpeg_grey.h"
#include "norrin_visual_code/visual_code_raster.h"

namespace norrin {
namespace {

// Sets Qt's allocation limit once, before the first read: enough for the largest image read.
void setAllocationLimitOnce() {
    // call_once makes the process-wide limit be set exactly once even when several threads read at
    // the same time, and always before readImage builds its first QImageReader.
    static std::once_flag once;
    std::call_once(
        once, [] { QImageReader::setAllocationLimit(VisualCodeImageIo::kAllocationLimitMiB); });
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    // The bounds check comes first so a short file gives false instead of reading past its end; a
    // 10-byte file cannot match "WEBP" at offset 8, which needs 12 bytes.
    if (bytes.size() < at + prefix.size()) {
        return false;
    }
    // Each char is cast to uint8_t before comparing, so signature bytes above 0x7F compare equal
    // to the same unsigned byte instead of failing as negative chars.
    return std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Text or markup at the start (after a byte-order mark and white space): SVG, XML, HTML.
bool startsWithMarkup(std::span<const std::uint8_t> bytes) {
    std::size_t i = startsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) {
        ++i;
    }
    // Empty input, or input that is only a byte-order mark and white space, gives false.
    return i < bytes.size() && bytes[i] == '<';
}

// Reads the upright image, or a null image when the bytes are not a raster format read here.
QImage readImage(std::span<const std::uint8_t> bytes) {
    const char* format = VisualCodeImageIo::rasterFormatOf(bytes);
    // With no known signature, vector-looking bytes throw so the caller learns why; anything else
    // returns a null image, which reader() turns into false and readRgb into nullopt.
    if (format == nullptr) {
        if (VisualCodeImageIo::looksLikeVectorImage(bytes)) {
            throw VisualCodeImageError(
                "Vector images (SVG, PDF, PostScript) are not read; use a photo or a PNG or JPEG "
                "file");
        }
        return {};
    }
    setAllocationLimitOnce();
    // fromRawData wraps the caller's bytes without copying them, which holds because the whole
    // decode finishes inside this call.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Only the reader of the format the first bytes name; no other plug-in sees the bytes.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // Auto-transform applies the EXIF orientation, so the returned image is already upright.
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        throw VisualCodeImageError("Cannot decode image: not a readable " + std::string(format) +
                                   " file");
    }
    const QSize size = reader.size();
    // The pixel count is checked from the header before read allocates anything, with the product
    // in 64 bits; 12000 × 9000 = 108,000,000 exceeds kMaxPixels and throws. When the header gives
    // no valid size, only Qt's allocation limit bounds the read.
    if (size.isValid() &&
        static_cast<std::int64_t>(size.width()) * size.height() > VisualCodeImageIo::kMaxPixels) {
        throw VisualCodeImageError("Image of " + std::to_string(size.width()) + " × " +
                                   std::to_string(size.height()) +
                                   " pixels is larger than the 100 megapixels read");
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        throw VisualCodeImageError("Cannot decode image: " + reader.errorString().toStdString());
    }
    // The six formats viewOf maps directly pass unchanged. Palette and 1-bit images become RGB888,
    // and every other format becomes 32-bit words, keeping an alpha channel when there is one.
    // viewOf reads no alpha.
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
    // The view points into the QImage's pixels, so it is valid only while that image lives;
    // reader() keeps the image in a local until consume returns.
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
        // RGB32 and ARGB32 hold each pixel as one native 32-bit word, so byte order decides the
        // offsets: little-endian memory is B G R A (red at 2), big-endian is A R G B (red at 1).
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

const char* VisualCodeImageIo::rasterFormatOf(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n")) {
        return "png";
    }
    if (startsWith(bytes, "\xFF\xD8\xFF")) {
        return "jpeg";
    }
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) {
        return "gif";
    }
    if (startsWith(bytes, "BM")) {
        return "bmp";
    }
    // "RIFF" alone begins other containers too, so "WEBP" at offset 8 is also required.
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) {
        return "webp";
    }
    // These TIFF signatures contain a NUL, so the length 4 is given; a view built from the bare
    // literal would end at the NUL and match a shorter prefix.
    if (startsWith(bytes, std::string_view("II*\0", 4)) ||
        startsWith(bytes, std::string_view("MM\0*", 4))) {
        return "tiff";
    }
    return nullptr;
}

bool VisualCodeImageIo::looksLikeVectorImage(std::span<const std::uint8_t> bytes) {
    // The last test looks for the " EMF" signature at byte offset 40 rather than at the start.
    return startsWithMarkup(bytes) || startsWith(bytes, "\x1F\x8B") ||  // SVG, compressed SVG
           startsWith(bytes, "%PDF") || startsWith(bytes, "%!PS") ||    // PDF, PostScript
           startsWith(bytes, "\xC5\xD0\xD3\xC6") ||                     // EPS with a preview
           startsWith(bytes, "\xD7\xCD\xC6\x9A") ||                     // Windows metafile
           startsWith(bytes, " EMF", 40);                               // enhanced metafile
}

VisualCodeDecoder::ImageFileReader VisualCodeImageIo::reader() {
    return [](std::span<const std::uint8_t> bytes,
              const std::function<void(const VisualCodeImageView&)>& consume) {
        // A JPEG goes straight to grey where it can: the same grey, without the full-size colour
        // image Qt's reader would make first.
        const char* format = rasterFormatOf(bytes);
        if (format != nullptr && std::string_view(format) == "jpeg") {
            // When the grey path gives nothing (EXIF turn, CMYK, damage, too many pixels), the
            // bytes fall through to Qt, which applies the orientation or throws the error. The
            // grey buffer stays alive until consume returns.
            if (const auto grey = readJpegAsGrey(bytes, kMaxPixels)) {
                consume(VisualCodeImageView::gray(grey->pixels.data(), grey->width, grey->height));
                return true;
            }
        }
        const QImage image = readImage(bytes);
        // A null image means no known signature, so false tells the decoder this was not an image.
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
    // Rows are copied one at a time because Qt pads each scan line to a multiple of 4 bytes: a
    // 5-pixel row holds 15 bytes but its lines are 16 apart.
    for (int y = 0; y < out.height; ++y) {
        const uchar* row = rgb.constScanLine(y);
        std::copy(row, row + static_cast<std::ptrdiff_t>(out.width) * 3,
                  out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 3);
    }
    return out;
}

std::vector<std::uint8_t> VisualCodeImageIo::encodePng(const VisualCodeRgbImage& image) {
    // The QImage wraps the caller's pixels without copying them, with bytesPerLine equal to width
    // × 3 to match their packed rows.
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
    // A fresh encoder turns the blob into bits, and png renders them at size before encoding.
    return png(encoder.encodeToBits(blob), size);
}

}  // namespace norrin
