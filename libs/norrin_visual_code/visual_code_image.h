#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norrin {

// A non-owning view of 8-bit-per-channel pixels: any interleaved layout (RGB, BGRX, RGBX, grey)
// described by its strides and the byte offsets of red, green and blue within a pixel.
struct VisualCodeImageView {
    const std::uint8_t* data = nullptr;  // first byte of the top-left pixel
    int width = 0;                       // pixels per row
    int height = 0;                      // rows
    std::ptrdiff_t rowStride = 0;        // bytes from one row to the next
    int pixelStride = 3;                 // bytes from one pixel to the next
    int redOffset = 0;                   // byte offset of red within a pixel
    int greenOffset = 1;                 // byte offset of green within a pixel
    int blueOffset = 2;                  // byte offset of blue within a pixel

    // A view of tightly packed RGB bytes.
    static VisualCodeImageView rgb(const std::uint8_t* data, int width, int height) {
        return {data, width, height, static_cast<std::ptrdiff_t>(width) * 3, 3, 0, 1, 2};
    }
    // A view of tightly packed grey bytes (red = green = blue).
    static VisualCodeImageView gray(const std::uint8_t* data, int width, int height) {
        return {data, width, height, width, 1, 0, 0, 0};
    }
};

// An owned RGB image, three bytes per pixel, rows packed without padding.
struct VisualCodeRgbImage {
    int width = 0;                     // pixels per row
    int height = 0;                    // rows
    std::vector<std::uint8_t> pixels;  // width × height × 3 bytes, row-major, R G B

    VisualCodeImageView view() const {
        return VisualCodeImageView::rgb(pixels.data(), width, height);
    }
};

}  // namespace norrin
