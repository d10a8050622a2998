#pragma once

// The sampler: reads the dots of a fitted code from the dark pixels of a grey image.

#include <array>
#include <cstddef>
#include <cstdint>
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

// Samples the 808 data slots at predicted pixel centres: refines each centre to the centroid of
// the dark pixels within searchRadius, scores the darkness of the (2·dotRadius + 1)² square
// around it, splits the scores with otsuSplit and writes one byte per bit (1 = large dot).
void sampleAtCentres(const DarkImage& dark, std::span<const std::array<long, 2>> centres,
                     long searchRadius, long dotRadius, std::vector<int>& scores,
                     std::vector<std::uint8_t>& bits);

}  // namespace norrin::visual_code_stages
