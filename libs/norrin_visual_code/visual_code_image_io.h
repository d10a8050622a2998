#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "norrin_visual_code/visual_code_decoder.h"
#include "norrin_visual_code/visual_code_image.h"

namespace norrin {

// The codec's one link to an image library (Qt): reads image files (JPEG, PNG, BMP, GIF, WebP,
// TIFF … as Qt's readers allow), turned upright by their EXIF orientation, and writes PNG.
class VisualCodeImageIo {
  public:
    // An image-file reader for VisualCodeDecoder. Bytes of no known format give false; a
    // recognised file that fails to decode throws VisualCodeImageError.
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
