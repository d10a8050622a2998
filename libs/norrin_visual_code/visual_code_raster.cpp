/*
 * Draws the code into a square RGB image with no anti-aliasing. The image is filled with paper
 * white, then an ink disc is stamped at each slot from VisualCodeFormat::buildSlots, then one at
 * each marker spec. Every position is polar (angle, fraction of codeRadius) around the image
 * centre. All disc radii scale with the image side.
 */
#include "norrin_visual_code/visual_code_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "norrin_visual_code/visual_code_format.h"
#include "norrin_visual_code/visual_code_rounding.h"

namespace norrin {
namespace {

constexpr std::uint8_t kInk[3] = {0, 0, 0};
constexpr std::uint8_t kPaper[3] = {255, 255, 255};

// Fills the pixels with dx² + dy² < r² around (cx, cy), clipped to the image.
void fillDisc(VisualCodeRgbImage& image, long cx, long cy, long r) {
    const long w = image.width;
    const long h = image.height;
    // Rows at |dy| = r are skipped because even dx = 0 gives r², which fails the strict test.
    for (long dy = -(r - 1); dy <= r - 1; ++dy) {
        const long y = cy + dy;
        if (y < 0 || y >= h) {
            continue;
        }
        long span = 0;
        // span is the widest |dx| with dx² + dy² < r²; for r = 2, dy = 0 it stops at 1, so a
        // radius-2 disc is a 3×3 square.
        while ((span + 1) * (span + 1) + dy * dy < r * r) {
            ++span;
        }
        const long x0 = std::max(0L, cx - span);
        const long x1 = std::min(w - 1, cx + span);
        if (x0 > x1) {
            continue;
        }
        std::uint8_t* row = image.pixels.data() + (y * w) * 3;
        for (long x = x0; x <= x1; ++x) {
            std::memcpy(row + x * 3, kInk, 3);
        }
    }
}

}  // namespace

// For size 500: codeRadius 225, so the small dot is 1 (1.35 rounded), the large dot 4 (4.275) and
// a factor-1 marker 16 (16.2).
int VisualCodeRaster::smallDotRadius(int size) {
    return static_cast<int>(std::max(1L, roundHalfAway(0.006 * codeRadius(size))));
}

int VisualCodeRaster::largeDotRadius(int size) {
    return static_cast<int>(std::max(2L, roundHalfAway(0.019 * codeRadius(size))));
}

int VisualCodeRaster::markerRadius(int size, double factor) {
    return static_cast<int>(std::max(6L, roundHalfAway(0.072 * codeRadius(size) * factor)));
}

VisualCodeRgbImage VisualCodeRaster::render(const std::vector<bool>& bits, int size) {
    VisualCodeRgbImage image;
    renderInto(bits, size, image);
    return image;
}

void VisualCodeRaster::renderInto(const std::vector<bool>& bits, int size,
                                  VisualCodeRgbImage& image) {
    if (size < 1) {
        // Clears width, height and pixels so callers see an empty image.
        image = {};
        return;
    }
    image.width = size;
    image.height = size;
    image.pixels.resize(static_cast<std::size_t>(size) * size * 3);
    static_assert(kPaper[0] == 255 && kPaper[1] == 255 && kPaper[2] == 255);
    // A single memset of 255 paints every channel, which matches kPaper as the static_assert
    // checks.
    std::memset(image.pixels.data(), 255, image.pixels.size());

    const double r = codeRadius(size);
    const double c = static_cast<double>(size) / 2.0;
    const long r0 = smallDotRadius(size);
    const long r1 = largeDotRadius(size);
    const std::vector<VisualCodeSlot> slots = VisualCodeFormat::buildSlots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Slots from kDataBits on, and bits past the end of the input, are always drawn small.
        const bool large =
            i < static_cast<std::size_t>(VisualCodeFormat::kDataBits) && i < bits.size() && bits[i];
        const double rr = r * slots[i].radius;
        const long x = roundHalfAway(std::cos(slots[i].angle) * rr + c);
        // The row subtracts the sine term because v points up while rows grow downward.
        const long y = roundHalfAway(c - rr * std::sin(slots[i].angle));
        fillDisc(image, x, y, large ? r1 : r0);
    }
    for (const auto& spec : VisualCodeFormat::allMarkerDrawSpecs()) {
        // Each spec holds an angle, a fraction of the code radius and a marker size factor, in
        // that order.
        const double dr = spec[1] * r;
        const long x = roundHalfAway(std::cos(spec[0]) * dr + c);
        const long y = roundHalfAway(c - dr * std::sin(spec[0]));
        fillDisc(image, x, y, markerRadius(size, spec[2]));
    }
}

}  // namespace norrin
