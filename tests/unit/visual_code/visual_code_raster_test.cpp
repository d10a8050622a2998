#include <gtest/gtest.h>

#include <cmath>

#include "norrin_visual_code/visual_code_format.h"
#include "visual_code_test_images.h"

namespace norrin {
namespace {

bool inked(const VisualCodeRgbImage& image, long x, long y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
    EXPECT_EQ(image.pixels[at], image.pixels[at + 1]);
    EXPECT_EQ(image.pixels[at], image.pixels[at + 2]);
    return image.pixels[at] == 0;
}

// Radius of the ink disc around (x, y) along +x: the count of inked pixels to the right.
int inkRunRight(const VisualCodeRgbImage& image, long x, long y) {
    int run = 0;
    while (x + run < image.width && inked(image, x + run, y)) {
        ++run;
    }
    return run;
}

TEST(VisualCodeRaster, RadiiForSide640) {
    EXPECT_EQ(VisualCodeRaster::codeRadius(640), 288.0);
    EXPECT_EQ(VisualCodeRaster::smallDotRadius(640), 2);
    EXPECT_EQ(VisualCodeRaster::largeDotRadius(640), 5);
    EXPECT_EQ(VisualCodeRaster::markerRadius(640, 1.34), 28);
    EXPECT_EQ(VisualCodeRaster::markerRadius(640, 1.0), 21);
    EXPECT_EQ(VisualCodeRaster::markerRadius(640, 0.85), 18);
    // Small sides hit the floors of the radii.
    EXPECT_EQ(VisualCodeRaster::smallDotRadius(100), 1);
    EXPECT_EQ(VisualCodeRaster::largeDotRadius(100), 2);
    EXPECT_EQ(VisualCodeRaster::markerRadius(100, 0.85), 6);
    EXPECT_EQ(VisualCodeRaster::largeDotRadius(1600), 14);
}

TEST(VisualCodeRaster, DrawsDotsOfBothSizesAndMarkersAtTheirPixels) {
    const auto blob = test::packet(5);
    const std::vector<bool> bits = VisualCodeEncoder().encodeToBits(blob);
    const VisualCodeRgbImage image = VisualCodeRaster::render(bits, 640);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.pixels.size(), 640u * 640u * 3u);
    const auto slots = VisualCodeFormat::buildSlots();
    const double r = 288.0;
    int large = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const long x = std::lround(std::cos(slots[i].angle) * (r * slots[i].radius) + 320.0);
        const long y = std::lround(320.0 - (r * slots[i].radius) * std::sin(slots[i].angle));
        ASSERT_TRUE(inked(image, x, y)) << i;
        // A 0-bit dot (radius 2) is a 3 × 3 block: its run to the right is 2 pixels; a 1-bit dot
        // (radius 5) runs 5.
        const bool one = i < 808 && bits[i];
        EXPECT_EQ(inkRunRight(image, x, y), one ? 5 : 2) << i;
        large += one;
    }
    EXPECT_GT(large, 300);
    const int markerRadii[4] = {28, 21, 21, 18};
    const auto specs = VisualCodeFormat::allMarkerDrawSpecs();
    for (int m = 0; m < 4; ++m) {
        const long x = std::lround(std::cos(specs[m][0]) * (specs[m][1] * r) + 320.0);
        const long y = std::lround(320.0 - (specs[m][1] * r) * std::sin(specs[m][0]));
        EXPECT_EQ(inkRunRight(image, x, y), markerRadii[m]) << m;
    }
    // The centre of the code, inside radius 0.38·R (109 pixels), stays paper, and so do the
    // corners.
    for (long y = 320 - 110; y <= 320 + 110; ++y) {
        for (long x = 320 - 110; x <= 320 + 110; ++x) {
            if ((x - 320) * (x - 320) + (y - 320) * (y - 320) < 109 * 109) {
                ASSERT_FALSE(inked(image, x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(inked(image, 0, 0));
    EXPECT_FALSE(inked(image, 639, 639));
}

TEST(VisualCodeRaster, SlotsPastTheDataAreZeroBitsWhateverTheListHolds) {
    const auto bits = VisualCodeEncoder().encodeToBits(test::packet(6));
    std::vector<bool> padded = bits;
    padded.resize(899, true);
    EXPECT_EQ(VisualCodeRaster::render(padded, 700).pixels,
              VisualCodeRaster::render(bits, 700).pixels);
    // Every bit drawn changes the picture, and the same bits always draw the same picture.
    std::vector<bool> flipped = bits;
    flipped[807] = !flipped[807];
    EXPECT_NE(VisualCodeRaster::render(flipped, 700).pixels,
              VisualCodeRaster::render(bits, 700).pixels);
}

}  // namespace
}  // namespace norrin
