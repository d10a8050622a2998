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

  private:
    const std::uint8_t* data_ = nullptr;  // first grey byte
    std::size_t size_ = 0;                // width × height
    int width_ = 0;                       // pixels per row
    int height_ = 0;                      // rows
    int threshold_ = 0;                   // pixels ≤ this are dark
};

// Samples the 808 data slots at predicted pixel centres: refines each centre to the centroid of
// the dark pixels within searchRadius, scores the darkness of the (2·dotRadius + 1)² square
// around it, splits the scores with otsuSplit and writes one byte per bit (1 = large dot).
void sampleAtCentres(const DarkImage& dark, std::span<const std::array<long, 2>> centres,
                     long searchRadius, long dotRadius, std::vector<int>& scores,
                     std::vector<std::uint8_t>& bits);

}  // namespace norrin::visual_code_stages
