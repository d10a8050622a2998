// Grey conversion of arbitrary pixel layouts and sizes: every pixel gets grayOf's value, box
// reductions stay within their box's range, quarter turns and light flattening stay in bounds.
// The first bytes choose the layout and sizes; the rest are the pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "norrin_visual_code/visual_code_grey.h"

namespace stages = norrin::visual_code_stages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    // The stride is 1 to 4 bytes per pixel, and each channel offset takes its own two bits of
    // data[1] reduced below the stride. With stride 1 all three channels read the same byte.
    // Example: data[1] = 39 with stride 3 gives ro = 39 % 3 = 0, go = 9 % 3 = 0 and bo = 2 % 3 =
    // 2.
    const int pixelStride = 1 + data[0] % 4;
    const int ro = data[1] % pixelStride;
    const int go = (data[1] / 4) % pixelStride;
    const int bo = (data[1] / 16) % pixelStride;
    const int width = 1 + data[2] % 48;
    const int block = 1 + data[3] % 16;
    data += 4;
    size -= 4;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelStride;
    // Only whole rows count, up to 48, and leftover bytes are ignored. Example: width 10 at stride
    // 3 makes rowBytes 30, so 100 pixel bytes give height 3.
    const int height = static_cast<int>(std::min<std::size_t>(size / rowBytes, 48));
    if (height == 0) {
        return 0;
    }
    // Rows are packed with no padding, so the reference loops below can index the raw bytes as y *
    // rowBytes + x * pixelStride.
    const norrin::VisualCodeImageView view{
        data, width, height, static_cast<std::ptrdiff_t>(rowBytes), pixelStride, ro, go, bo};
    const auto grey = stages::toGray8(view);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = data + y * rowBytes + static_cast<std::size_t>(x) * pixelStride;
            if (grey[static_cast<std::size_t>(y) * width + x] !=
                stages::grayOf(p[ro], p[go], p[bo])) {
                __builtin_trap();
            }
        }
    }
    // Every output side is at least 1 and never larger than the input side. Example: width 5 gives
    // 3 columns and height 7 gives 3 rows.
    const int outWidth = 1 + (width - 1) / 2;
    const int outHeight = 1 + (height - 1) / 3;
    std::vector<std::uint8_t> reduced;
    stages::grayCropScaled(view, 0, 0, width, height, outWidth, outHeight, reduced);
    for (int oy = 0; oy < outHeight; ++oy) {
        for (int ox = 0; ox < outWidth; ++ox) {
            std::uint8_t low = 255;
            std::uint8_t high = 0;
            // Box edges come from integer division, so no box is empty while outHeight <= height.
            // Example: height 7 and outHeight 3 give rows 0–1, 2–3 and 4–6.
            for (int y = oy * height / outHeight; y < (oy + 1) * height / outHeight; ++y) {
                for (int x = ox * width / outWidth; x < (ox + 1) * width / outWidth; ++x) {
                    low = std::min(low, grey[static_cast<std::size_t>(y) * width + x]);
                    high = std::max(high, grey[static_cast<std::size_t>(y) * width + x]);
                }
            }
            const std::uint8_t v = reduced[static_cast<std::size_t>(oy) * outWidth + ox];
            if (v < low || v > high) {
                __builtin_trap();
            }
        }
    }
    std::vector<std::uint8_t> turned;
    int turnedWidth = 0;
    int turnedHeight = 0;
    // The turn count reuses data[0], the byte that also chose the stride. Only the area is
    // compared, because odd turns swap width and height.
    stages::rotateQuarter(grey, width, height, data[0] % 4, turned, turnedWidth, turnedHeight);
    if (turnedWidth * turnedHeight != width * height) {
        __builtin_trap();
    }
    // The copy keeps grey intact as the per-pixel baseline. block is 1 to 16, taken from data[3].
    std::vector<std::uint8_t> flat = grey;
    stages::flattenLight(flat, width, height, block);
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (flat[i] < grey[i]) {  // flattening only lifts shaded paper, never darkens
            __builtin_trap();
        }
    }
    return 0;
}
