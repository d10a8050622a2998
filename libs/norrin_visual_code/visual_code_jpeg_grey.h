#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace norrin {

// A grey image, one byte a pixel, rows packed.
struct VisualCodeGreyImage {
    int width = 0;                     // pixels per row
    int height = 0;                    // rows
    std::vector<std::uint8_t> pixels;  // width × height bytes
};

// Whether this build reads JPEG files straight to grey (it has libjpeg).
bool canReadJpegAsGrey();

// A JPEG file decoded straight to grey, a band of rows at a time, so no full-size colour image is
// ever made. Qt's reader decodes through the same libjpeg with the same settings, so the result is
// the grey the decoder makes from Qt's image of the file, to the byte.
// None for any file only Qt's reader should read: one that libjpeg cannot decode, one turned or
// mirrored by its EXIF orientation, a CMYK one, or one over maxPixels. That reader then gives the
// image, or the error, as it always did.
std::optional<VisualCodeGreyImage> readJpegAsGrey(std::span<const std::uint8_t> bytes,
                                                  std::int64_t maxPixels);

}  // namespace norrin
