#pragma once

// The sampler: reads the dots of a fitted code from the dark pixels of a grey image.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace norrin::visual_code_stages {

// The dark pixels (≤ threshold) of a grey image, counted straight from the grey bytes, which a
// sampling reads around each dot (a few kilobytes of one image that stays in cache).
class DarkImage {
  public:
    // Dark pixels of one row span and the sum of their columns.
    struct Sums {
        std::uint32_t count;    // dark pixels
        std::uint32_t columns;  // sum of their columns
    };
    // What every pixel of a square is, when that is known without counting them one by one.
    enum class Square {
        mixed,  // some dark and some light pixels, or not known
        light,  // no dark pixel (the part inside the image)
        dark,   // wholly inside the image and every pixel dark
    };
    // Side of the blocks whose darkest and lightest levels answer `square` cheaply.
    static constexpr int kBlock = 8;

    // Describes the image and threshold; the grey bytes must outlive the samplings.
    void reset(std::span<const std::uint8_t> grey, int width, int height, int threshold);
    int width() const { return width_; }
    int height() const { return height_; }
    // The first grey byte (row-major, width × height bytes).
    const std::uint8_t* data() const { return data_; }
    // Pixels at or below it are dark.
    int threshold() const { return threshold_; }
    // Dark pixels in row y, columns x0 … x1 (inclusive, already clipped, x0 ≤ x1).
    Sums row(int y, int x0, int x1) const;
    // The square of offsets −radius … radius around (cx, cy), judged by the blocks it touches
    // (so "mixed" may also mean that a touched block outside the square holds both kinds).
    Square square(long cx, long cy, long radius) const;

  private:
    // Dark-block and light-block counts over the blocks bx0 … bx1, by0 … by1.
    std::uint32_t blocks(const std::vector<std::uint32_t>& table, long bx0, long by0, long bx1,
                         long by1) const;

    const std::uint8_t* data_ = nullptr;  // first grey byte
    std::size_t size_ = 0;                // width × height
    int width_ = 0;                       // pixels per row
    int height_ = 0;                      // rows
    int threshold_ = 0;                   // pixels ≤ this are dark
    int blockColumns_ = 0;                // blocks per row of blocks
    int blockRows_ = 0;                   // rows of blocks
    // Summed-area tables over the blocks, (blockRows_ + 1) × (blockColumns_ + 1): blocks with a
    // dark pixel, and blocks with a light pixel, above and left of each corner.
    std::vector<std::uint32_t> withDark_;
    std::vector<std::uint32_t> withLight_;
    std::vector<std::uint8_t> columnMin_;  // darkest level per column of one row of blocks
    std::vector<std::uint8_t> columnMax_;  // lightest level per column of one row of blocks
};

inline std::uint32_t DarkImage::blocks(const std::vector<std::uint32_t>& table, long bx0, long by0,
                                       long bx1, long by1) const {
    const std::size_t stride = static_cast<std::size_t>(blockColumns_) + 1;
    const auto at = [&](long bx, long by) {
        return table[static_cast<std::size_t>(by) * stride + static_cast<std::size_t>(bx)];
    };
    return at(bx1 + 1, by1 + 1) - at(bx0, by1 + 1) - at(bx1 + 1, by0) + at(bx0, by0);
}

inline DarkImage::Square DarkImage::square(long cx, long cy, long radius) const {
    const long x0 = std::max(0L, cx - radius);
    const long x1 = std::min(static_cast<long>(width_) - 1, cx + radius);
    const long y0 = std::max(0L, cy - radius);
    const long y1 = std::min(static_cast<long>(height_) - 1, cy + radius);
    if (x0 > x1 || y0 > y1 || withDark_.empty()) {
        return Square::mixed;  // wholly outside: the plain count says so quickly
    }
    const long bx0 = x0 / kBlock;
    const long bx1 = x1 / kBlock;
    const long by0 = y0 / kBlock;
    const long by1 = y1 / kBlock;
    if (blocks(withDark_, bx0, by0, bx1, by1) == 0) {
        return Square::light;
    }
    const bool inside =
        x0 == cx - radius && x1 == cx + radius && y0 == cy - radius && y1 == cy + radius;
    if (inside && blocks(withLight_, bx0, by0, bx1, by1) == 0) {
        return Square::dark;
    }
    return Square::mixed;
}

// How many slots of a sampling may score 0 (no dark pixel near the dot) or kScoreScale (wholly
// dark) before the sampling is no code's; none by default.
struct SlotLimits {
    std::size_t maxEmpty = std::numeric_limits<std::size_t>::max();  // most slots scoring 0
    std::size_t maxSolid = std::numeric_limits<std::size_t>::max();  // most scoring kScoreScale
};

// Samples the 808 data slots at predicted pixel centres: refines each centre to the centroid of
// the dark pixels within searchRadius, scores the darkness of the (2·dotRadius + 1)² square
// around it, splits the scores with otsuSplit and writes one byte per bit (1 = large dot).
// Returns false, with the scores and bits unfinished, as soon as the slots scored so far pass
// one of the limits (counts only grow, so the whole sampling would pass it too).
bool sampleAtCentres(const DarkImage& dark, std::span<const std::array<long, 2>> centres,
                     long searchRadius, long dotRadius, std::vector<int>& scores,
                     std::vector<std::uint8_t>& bits, SlotLimits limits = {});

}  // namespace norrin::visual_code_stages
