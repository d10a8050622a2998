#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "norrin_visual_code/visual_code_decoder.h"
#include "norrin_visual_code/visual_code_image.h"

namespace norrin {

// The codec's one link to an image library (Qt): reads raster image files (JPEG, PNG, BMP, GIF,
// WebP, TIFF, told apart by their first bytes, never by name), turned upright by their EXIF
// orientation, and writes PNG. Vector formats (SVG, PDF, PostScript) are never handed to Qt: they
// would be rendered, slowly, and could pull in files they link to.
class VisualCodeImageIo {
  public:
    // Largest image read, in pixels: a 48-megapixel photo and a 10000-pixel code raster fit.
    static constexpr std::int64_t kMaxPixels = 10000LL * 10000;
    // Qt's allocation limit, set in code so the environment cannot lift or lower it: the largest
    // image at 8 bytes a pixel (16-bit channels), so every image within kMaxPixels can be read.
    static constexpr int kAllocationLimitMiB = static_cast<int>(kMaxPixels * 8 / (1024 * 1024)) + 1;

    // The Qt format name of the raster format the bytes begin with, or null.
    static const char* rasterFormatOf(std::span<const std::uint8_t> bytes);
    // True when the bytes begin like a vector image or markup (SVG, compressed SVG, PDF,
    // PostScript, Windows metafiles): refused with a clear error instead of "no image".
    static bool looksLikeVectorImage(std::span<const std::uint8_t> bytes);
    // An image-file reader for VisualCodeDecoder. Bytes of no known format give false; a
    // recognised file that fails to decode, a vector image or an image over kMaxPixels throws
    // VisualCodeImageError.
    static VisualCodeDecoder::ImageFileReader reader();
    // A fresh decoder that reads image files through reader().
    static VisualCodeDecoder makeDecoder();
    // Decodes the image in the bytes (upright) to packed RGB; nothing when the bytes are not an
    // image, VisualCodeImageError when a recognised file is damaged.
    static std::optional<VisualCodeRgbImage> readRgb(std::span<const std::uint8_t> bytes);
    // PNG bytes of an RGB image, with the PNG writer's default settings.
    static std::vector<std::uint8_t> encodePng(const VisualCodeRgbImage& image);
    // The raster of a bit stream (see VisualCodeRaster::render) as PNG bytes.
    static std::vector<std::uint8_t> png(const std::vector<bool>& bits, int size);
    // Encodes a 77-byte packet and returns its raster PNG (the worker entry point of the display).
    static std::vector<std::uint8_t> rasterPacketPng(std::span<const std::uint8_t> blob, int size);
};

}  // namespace norrin
