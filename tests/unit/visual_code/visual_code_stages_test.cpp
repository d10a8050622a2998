#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "norrin_visual_code/visual_code_rounding.h"
#include "norrin_visual_code/visual_code_stages.h"
#include "visual_code_test_images.h"

namespace norrin {
namespace {

namespace stages = visual_code_stages;
using Grey = std::vector<std::uint8_t>;

// A white w × h grey image with black rectangles painted in.
struct Canvas {
    int w;
    int h;
    Grey pixels;
    Canvas(int width, int height) : w(width), h(height), pixels(width * height, 255) {}
    void fill(int x0, int y0, int x1, int y1, std::uint8_t v = 0) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                pixels[y * w + x] = v;
            }
        }
    }
};

TEST(VisualCodeStages, GrayConversionRoundsHalfAwayAndHandlesLayouts) {
    EXPECT_EQ(stages::grayOf(0, 0, 0), 0);
    EXPECT_EQ(stages::grayOf(255, 255, 255), 255);
    EXPECT_EQ(stages::grayOf(255, 0, 0), 76);   // 76.245
    EXPECT_EQ(stages::grayOf(0, 255, 0), 150);  // 149.685
    EXPECT_EQ(stages::grayOf(0, 0, 255), 29);   // 29.07
    EXPECT_EQ(stages::grayOf(0, 0, 0x96), 17);  // 17.1
    EXPECT_EQ(stages::grayOf(1, 1, 0), 1);      // 0.886
    EXPECT_EQ(stages::grayOf(0, 1, 0), 1);      // 0.587
    EXPECT_EQ(stages::grayOf(1, 0, 1), 0);      // 0.413

    // The same picture as RGB and as BGRX words gives the same grey.
    const std::uint8_t rgb[6] = {10, 200, 30, 250, 5, 90};
    const std::uint8_t bgrx[8] = {30, 200, 10, 0, 90, 5, 250, 255};
    const VisualCodeImageView words{bgrx, 2, 1, 8, 4, 2, 1, 0};
    EXPECT_EQ(stages::toGray8(VisualCodeImageView::rgb(rgb, 2, 1)), stages::toGray8(words));
    EXPECT_EQ(stages::toGray8(words),
              (Grey{stages::grayOf(10, 200, 30), stages::grayOf(250, 5, 90)}));
}

// Four-byte pixels are converted several at a time; every pixel must still get grayOf's value,
// including the colours whose exact grey ends in .5 and pixels in the row's tail, and the box
// filter must average those values.
TEST(VisualCodeStages, FourBytePixelsGetTheScalarGrey) {
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (int r = 0; r < 256; r += 3) {
        for (int g = 0; g < 256; g += 5) {
            for (int b = 0; b < 256; ++b) {
                if ((299 * r + 587 * g + 114 * b) % 1000 == 500 && colours.size() < 400) {
                    colours.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                       static_cast<std::uint8_t>(b)});
                }
            }
        }
    }
    ASSERT_EQ(colours.size(), 400u);  // exact halves exist and are covered
    std::mt19937 rng(3);
    for (int i = 0; i < 600; ++i) {
        colours.push_back({static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                           static_cast<std::uint8_t>(rng())});
    }
    std::shuffle(colours.begin(), colours.end(), rng);
    for (const int w : {1, 3, 4, 7, 37, 250}) {
        const int h = static_cast<int>(colours.size()) / w;
        for (const auto& [ro, go, bo] : {std::array<int, 3>{2, 1, 0}, std::array<int, 3>{0, 1, 2},
                                         std::array<int, 3>{1, 2, 3}}) {
            Grey pixels(static_cast<std::size_t>(w) * h * 4, 77);
            for (int i = 0; i < w * h; ++i) {
                pixels[i * 4 + ro] = colours[i][0];
                pixels[i * 4 + go] = colours[i][1];
                pixels[i * 4 + bo] = colours[i][2];
            }
            const VisualCodeImageView view{pixels.data(), w, h, w * 4, 4, ro, go, bo};
            Grey expected(static_cast<std::size_t>(w) * h);
            for (int i = 0; i < w * h; ++i) {
                expected[i] = stages::grayOf(colours[i][0], colours[i][1], colours[i][2]);
            }
            ASSERT_EQ(stages::toGray8(view), expected) << w << " wide, red at " << ro;
            if (w < 7) {
                continue;
            }
            // Reduced to a third of each side: each output pixel is its box's rounded mean.
            const int ow = w / 3, oh = h / 3;
            Grey reduced;
            stages::grayCropScaled(view, 0, 0, w, h, ow, oh, reduced);
            for (int oy = 0; oy < oh; ++oy) {
                for (int ox = 0; ox < ow; ++ox) {
                    std::uint32_t sum = 0, n = 0;
                    for (int y = oy * h / oh; y < (oy + 1) * h / oh; ++y) {
                        for (int x = ox * w / ow; x < (ox + 1) * w / ow; ++x) {
                            sum += expected[y * w + x];
                            ++n;
                        }
                    }
                    ASSERT_EQ(reduced[oy * ow + ox], (sum + n / 2) / n) << ox << "," << oy;
                }
            }
        }
    }
}

// Reducing a rectangle of the grey frame equals reducing the same rectangle of the colour
// image: whole and fractional ratios (the crops' and tiles'), boxes of up to 300 × 300 pixels,
// and the unscaled copy.
TEST(VisualCodeStages, GreyReductionMatchesTheColourOne) {
    std::mt19937 rng(5);
    const int w = 617;
    const int h = 611;
    Grey pixels(static_cast<std::size_t>(w) * h * 3);
    for (auto& v : pixels) {
        v = static_cast<std::uint8_t>(rng() % 256);
    }
    const auto view = VisualCodeImageView::rgb(pixels.data(), w, h);
    const Grey frame = stages::toGray8(view);
    const std::array<int, 6> cases[] = {{0, 0, 617, 611, 400, 382},    {13, 7, 400, 400, 250, 250},
                                        {100, 50, 480, 480, 200, 200}, {3, 2, 600, 600, 210, 210},
                                        {0, 0, 600, 600, 2, 2},        {9, 4, 333, 222, 333, 222}};
    for (const auto& [left, top, cw, ch, ow, oh] : cases) {
        Grey fromColour;
        Grey fromGrey;
        stages::grayCropScaled(view, left, top, cw, ch, ow, oh, fromColour);
        stages::greyCropScaled(frame.data() + top * w + left, w, cw, ch, ow, oh, fromGrey);
        ASSERT_EQ(fromGrey, fromColour) << cw << "x" << ch << " to " << ow << "x" << oh;
    }
}

// The codec's rounding is std::lround's: halves away from zero, the largest doubles below a
// half, values near 2^52 and beyond.
TEST(VisualCodeStages, RoundingIsHalfAwayFromZero) {
    const double two52 = 4503599627370496.0;
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  -1.5,
                                  2.5,
                                  -2.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  1e9 + 0.5,
                                  two52 - 0.5,
                                  two52 - 1.5,
                                  two52,
                                  two52 + 1,
                                  -two52 - 2,
                                  1e17};
    std::mt19937_64 rng(9);
    for (int i = 0; i < 2000; ++i) {
        values.push_back(std::ldexp(static_cast<double>(rng() % (1ULL << 53)), -40) *
                         (i % 2 == 0 ? 1 : -1));
        values.push_back(static_cast<double>(static_cast<long>(rng() % 20000) - 10000) / 2.0);
    }
    for (const double v : values) {
        ASSERT_EQ(roundHalfAway(v), std::lround(v)) << v;
    }
}

TEST(VisualCodeStages, CropScaleAndQuarterTurns) {
    // 4 × 2 grey image 0..7; the box filter halves it to 2 × 1 averages.
    const Grey source = {0, 10, 20, 30, 40, 50, 60, 70};
    const auto view = VisualCodeImageView::gray(source.data(), 4, 2);
    Grey out;
    stages::grayCropScaled(view, 0, 0, 4, 2, 2, 1, out);
    EXPECT_EQ(out, (Grey{25, 45}));
    stages::grayCropScaled(view, 1, 0, 2, 2, 2, 2, out);
    EXPECT_EQ(out, (Grey{10, 20, 50, 60}));

    int w = 0;
    int h = 0;
    const Grey small = {1, 2, 3, 4, 5, 6};  // 3 × 2
    stages::rotateQuarter(small, 3, 2, 1, out, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(2, 3));
    EXPECT_EQ(out, (Grey{4, 1, 5, 2, 6, 3}));
    stages::rotateQuarter(small, 3, 2, 2, out, w, h);
    EXPECT_EQ(out, (Grey{6, 5, 4, 3, 2, 1}));
    stages::rotateQuarter(small, 3, 2, 3, out, w, h);
    EXPECT_EQ(out, (Grey{3, 6, 2, 5, 1, 4}));
}

TEST(VisualCodeStages, ContrastAndOtsu) {
    Grey values = {0, 50, 100, 127, 128, 129, 200, 255};
    stages::contrastBoost(values);
    EXPECT_EQ(values, (Grey{0, 3, 83, 126, 128, 130, 243, 255}));

    EXPECT_EQ(stages::otsu(Grey(100, 37)), 127);  // one level
    // Two levels: everything up to the darker level is dark, lowest level among equal maxima.
    Grey twoLevels(100, 40);
    std::fill(twoLevels.begin() + 50, twoLevels.end(), 220);
    EXPECT_EQ(stages::otsu(twoLevels), 40);
    Grey three = {10, 10, 10, 100, 100, 100, 250, 250, 250, 250};
    EXPECT_EQ(stages::otsu(three), 100);

    EXPECT_EQ(stages::otsuSplit(std::vector<int>(808, 500)), 120);
    std::vector<int> scores(808, 0);
    std::fill(scores.begin(), scores.begin() + 400, 900);
    EXPECT_EQ(stages::otsuSplit(scores), 60);  // split 0 clamps up to 60
    std::fill(scores.begin(), scores.end(), 1000);
    std::fill(scores.begin(), scores.begin() + 400, 990);
    EXPECT_EQ(stages::otsuSplit(scores), 700);  // split 990 clamps down to 700
    scores = {-5, 2000, 300, 300, 800};
    EXPECT_EQ(stages::otsuSplit(scores), 300);  // out-of-range scores are clamped first

    // Against Otsu's method written out over all 1001 bins: scores a sampling gives (rounded
    // shares of one square's pixels), spread or bunched, and ties between levels.
    const auto plainSplit = [](const std::vector<int>& values) {
        std::vector<double> histogram(1001, 0);
        for (const int v : values) {
            histogram[std::clamp(v, 0, 1000)] += 1;
        }
        double n = 0, total = 0;
        for (int k = 0; k <= 1000; ++k) {
            n += histogram[k];
            total += k * histogram[k];
        }
        int result = 120;
        double best = -1, wB = 0, sB = 0;
        for (int k = 0; k <= 1000; ++k) {
            wB += histogram[k];
            if (wB == 0) {
                continue;
            }
            if (wB == n) {
                break;
            }
            sB += k * histogram[k];
            const double mB = sB / wB, mF = (total - sB) / (n - wB);
            const double between = wB * (n - wB) * (mB - mF) * (mB - mF);
            if (between > best) {
                best = between;
                result = k;
            }
        }
        return std::clamp(result, 60, 700);
    };
    std::mt19937 rng(4);
    for (int round = 0; round < 300; ++round) {
        const int pixels = 1 + static_cast<int>(rng() % 300);
        const int spread = 1 + static_cast<int>(rng() % (pixels + 1));
        std::vector<int> sampled(1 + rng() % 808);
        for (int& v : sampled) {
            const int dark = round % 3 == 0 ? static_cast<int>(rng() % (pixels + 1))
                                            : std::min(pixels, static_cast<int>(rng() % spread));
            v = static_cast<int>(std::lround(1000.0 * dark / pixels));
        }
        ASSERT_EQ(stages::otsuSplit(sampled), plainSplit(sampled)) << round;
    }
}

TEST(VisualCodeStages, BlobAcceptanceBoundaries) {
    // 200 × 200: minArea = round(18) = 18, maxArea = 2000.
    stages::Scratch scratch;
    const struct {
        const char* what;
        int x0, y0, x1, y1;
        bool accepted;
    } cases[] = {
        {"exactly minArea (6 × 3)", 10, 10, 15, 12, true},
        {"aspect exactly 2.0 (8 × 4)", 10, 10, 17, 13, true},
        {"aspect just above 2.0 (9 × 4)", 10, 10, 18, 13, false},
        {"aspect exactly 0.5 (4 × 8)", 10, 10, 13, 17, true},
        {"exactly maxArea (50 × 40)", 10, 10, 59, 49, true},
        {"above maxArea (51 × 40)", 10, 10, 60, 49, false},
    };
    for (const auto& c : cases) {
        Canvas canvas(200, 200);
        canvas.fill(c.x0, c.y0, c.x1, c.y1);
        const auto blobs = stages::markerCandidates(canvas.pixels, 200, 200, 127, scratch);
        EXPECT_EQ(blobs.size(), c.accepted ? 1u : 0u) << c.what;
    }
    {
        Canvas canvas(200, 200);  // 17 pixels in a 5 × 4 block: below minArea
        canvas.fill(10, 10, 14, 12);
        canvas.fill(10, 13, 11, 13);
        EXPECT_TRUE(stages::markerCandidates(canvas.pixels, 200, 200, 127, scratch).empty());
    }
    {
        // Fill ratio exactly 0.38: an L of 38 pixels in a 10 × 10 box, and 37 pixels below it.
        Canvas canvas(200, 200);
        canvas.fill(10, 10, 19, 10);  // 10
        canvas.fill(10, 11, 10, 19);  // 9
        canvas.fill(19, 11, 19, 19);  // 9
        canvas.fill(11, 19, 18, 19);  // 8 → 36
        canvas.fill(11, 11, 12, 11);  // 2 → 38
        auto blobs = stages::markerCandidates(canvas.pixels, 200, 200, 127, scratch);
        ASSERT_EQ(blobs.size(), 1u);
        EXPECT_EQ(blobs[0].area, 38);
        canvas.fill(12, 11, 12, 11, 255);
        EXPECT_TRUE(stages::markerCandidates(canvas.pixels, 200, 200, 127, scratch).empty());
    }
    {
        // The threshold itself counts as dark; components are 8-connected.
        Canvas canvas(200, 200);
        canvas.fill(10, 10, 14, 14, 127);
        canvas.fill(15, 15, 19, 19, 127);
        const auto blobs = stages::markerCandidates(canvas.pixels, 200, 200, 127, scratch);
        ASSERT_EQ(blobs.size(), 1u);
        EXPECT_EQ(blobs[0].area, 50);
        EXPECT_DOUBLE_EQ(blobs[0].x, 14.5);
        EXPECT_TRUE(stages::markerCandidates(canvas.pixels, 200, 200, 126, scratch).empty());
    }
}

TEST(VisualCodeStages, RasterMarkersAreTheOnlyBlobs) {
    const auto image = test::raster(test::packet(11), 640);
    const Grey grey = stages::toGray8(image.view());
    EXPECT_EQ(stages::otsu(Grey(640 * 640, 255)), 127);
    stages::Scratch scratch;
    EXPECT_TRUE(stages::markerCandidates(Grey(640 * 640, 255), 640, 640, 127, scratch).empty());

    const int t = stages::otsu(grey);
    const auto blobs = stages::markerCandidatesRobust(grey, 640, 640, t, scratch);
    ASSERT_EQ(blobs.size(), 4u);  // the four markers; data dots are below minArea
    // Code marker 0 (radius 28) is the largest, centred on its drawn pixel.
    EXPECT_NEAR(blobs[0].area, 3.14159 * 28 * 28, 3.14159 * 28 * 2);
    EXPECT_NEAR(blobs[0].x, 320, 1.0);
    EXPECT_NEAR(blobs[0].y, 320 - 0.84 * 288, 1.0);
    EXPECT_LT(blobs[3].area, blobs[2].area);

    const auto triples = stages::chooseTriples(blobs);
    EXPECT_EQ(triples.size(), 4u);  // C(4, 3)
    EXPECT_LT(triples[0].first, 0.01);
    for (const auto& b : triples[0].second) {
        EXPECT_NE(b.area, blobs[3].area);  // the fourth marker is not in the best triple
    }
    EXPECT_EQ(stages::chooseTriples({blobs[0], blobs[1]}).size(), 0u);
    EXPECT_EQ(stages::chooseTriples({blobs[0], blobs[1], blobs[2]}).size(), 1u);
}

// Blobs in the triangle of the code's markers count as its markers only when their areas fit the
// triangle's size; shapes too far from the markers' are left out as well.
TEST(VisualCodeStages, PlausibleTriplesFitTheirMarkersToTheTriangle) {
    const auto image = test::raster(test::packet(12), 640);
    const Grey grey = stages::toGray8(image.view());
    stages::Scratch scratch;
    const auto blobs = stages::markerCandidatesRobust(grey, 640, 640, stages::otsu(grey), scratch);
    ASSERT_EQ(blobs.size(), 4u);
    const auto plausible = stages::choosePlausibleTriples(blobs, 0.15);
    ASSERT_FALSE(plausible.empty());
    const auto best = stages::chooseTriples(blobs).front();
    EXPECT_EQ(plausible.front().first, best.first);

    const struct {
        const char* what;
        double areaFactor;
        double maxError;
        bool kept;
    } cases[] = {
        {"as drawn", 1.0, 0.15, true},
        {"blurred a little larger", 2.0, 0.15, true},
        {"thresholded a little smaller", 0.5, 0.15, true},
        {"buttons far too large", 12.0, 0.15, false},
        {"specks far too small", 0.1, 0.15, false},
        {"shape error allowed below the markers'", 1.0, best.first / 2, false},
    };
    for (const auto& c : cases) {
        std::vector<stages::Blob> scaled;
        for (const auto& b : best.second) {
            scaled.push_back({b.x, b.y, std::lround(static_cast<double>(b.area) * c.areaFactor)});
        }
        EXPECT_EQ(stages::choosePlausibleTriples(scaled, c.maxError).size(), c.kept ? 1u : 0u)
            << c.what;
    }
}

// Light that falls off across the picture: a global threshold takes the shaded paper for ink,
// while after flattening every square separates from its paper.
TEST(VisualCodeStages, FlatteningLightSeparatesInkInTheShade) {
    const int w = 400;
    const int h = 200;
    Grey grey(static_cast<std::size_t>(w) * h);
    const auto paperAt = [&](int x) { return 70 + 170 * x / (w - 1); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            grey[y * w + x] = static_cast<std::uint8_t>(paperAt(x));
        }
    }
    const int squares = 6;
    for (int i = 0; i < squares; ++i) {
        const int x0 = 20 + i * 64;
        for (int y = 90; y < 110; ++y) {
            for (int x = x0; x < x0 + 20; ++x) {
                grey[y * w + x] = static_cast<std::uint8_t>(paperAt(x) / 4);
            }
        }
    }
    stages::Scratch scratch;
    EXPECT_LT(stages::markerCandidates(grey, w, h, stages::otsu(grey), scratch).size(),
              static_cast<std::size_t>(squares));

    Grey flat = grey;
    stages::flattenLight(flat, w, h, 25);
    for (int x = 0; x < w; ++x) {
        EXPECT_GE(flat[10 * w + x], 180) << "paper at column " << x;
    }
    EXPECT_LE(flat[100 * w + 30], 70);
    const auto found = stages::markerCandidates(flat, w, h, stages::otsu(flat), scratch);
    EXPECT_EQ(found.size(), static_cast<std::size_t>(squares));

    // A dark surface is not taken for paper in shadow: it is not stretched to white.
    Grey dark(static_cast<std::size_t>(w) * h, 30);
    stages::flattenLight(dark, w, h, 25);
    EXPECT_EQ(dark[5 * w + 5], static_cast<std::uint8_t>(30 * 255 / stages::kDarkestPaper + 0.5));
}

// The box reduction, eight columns and eight outputs at a time, against plain box averages:
// output column ox covers source columns ox·w/ow … (ox+1)·w/ow − 1 (rows alike), and takes
// round-half-up(sum / pixels); small and large boxes, up to 16 × 16 pixels.
TEST(VisualCodeStages, BoxReductionMatchesPlainAverages) {
    std::mt19937 rng(13);
    for (const auto& [w, h, ow, oh] : std::vector<std::array<int, 4>>{{4000, 9, 1400, 3},
                                                                      {1680, 40, 1000, 24},
                                                                      {2520, 30, 1000, 12},
                                                                      {333, 200, 21, 13},
                                                                      {170, 170, 10, 11},
                                                                      {64, 64, 63, 64}}) {
        Grey grey(static_cast<std::size_t>(w) * h);
        for (auto& v : grey) {
            v = static_cast<std::uint8_t>(rng() % 4 == 0 ? 255 : rng() % 256);
        }
        Grey reduced;
        stages::greyCropScaled(grey.data(), w, w, h, ow, oh, reduced);
        ASSERT_EQ(reduced.size(), static_cast<std::size_t>(ow) * oh);
        for (int oy = 0; oy < oh; ++oy) {
            for (int ox = 0; ox < ow; ++ox) {
                std::uint32_t sum = 0, n = 0;
                for (long y = long{oy} * h / oh; y < long{oy + 1} * h / oh; ++y) {
                    for (long x = long{ox} * w / ow; x < long{ox + 1} * w / ow; ++x) {
                        sum += grey[y * w + x];
                        ++n;
                    }
                }
                ASSERT_EQ(reduced[oy * ow + ox], (sum + n / 2) / n)
                    << w << "x" << h << " to " << ow << "x" << oh << " at " << ox << "," << oy;
            }
        }
    }
}

// The light evening-out, four pixels at a time, against a plain per-pixel version of it: block
// maxima, the brightest neighbour, and bilinear gains between block centres.
TEST(VisualCodeStages, FlattenLightMatchesAPlainVersion) {
    const auto plain = [](Grey grey, int w, int h, int block) {
        const int columns = (w + block - 1) / block, rows = (h + block - 1) / block;
        std::vector<int> brightest(static_cast<std::size_t>(columns) * rows, 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int& b = brightest[(y / block) * columns + x / block];
                b = std::max<int>(b, grey[y * w + x]);
            }
        }
        std::vector<float> paper(brightest.size());
        for (int by = 0; by < rows; ++by) {
            for (int bx = 0; bx < columns; ++bx) {
                int level = 0;
                for (int ny = std::max(0, by - 1); ny <= std::min(rows - 1, by + 1); ++ny) {
                    for (int nx = std::max(0, bx - 1); nx <= std::min(columns - 1, bx + 1); ++nx) {
                        level = std::max(level, brightest[ny * columns + nx]);
                    }
                }
                paper[by * columns + bx] =
                    255.0f / static_cast<float>(std::max(level, stages::kDarkestPaper));
            }
        }
        const auto place = [block](int i, int blocks, int& low, int& high, float& share) {
            const float f =
                std::clamp((static_cast<float>(i) + 0.5f) / static_cast<float>(block) - 0.5f, 0.0f,
                           static_cast<float>(blocks - 1));
            low = static_cast<int>(f);
            high = std::min(blocks - 1, low + 1);
            share = f - static_cast<float>(low);
        };
        for (int y = 0; y < h; ++y) {
            int y0, y1;
            float wy;
            place(y, rows, y0, y1, wy);
            for (int x = 0; x < w; ++x) {
                int x0, x1;
                float take;
                place(x, columns, x0, x1, take);
                const float left =
                    paper[y0 * columns + x0] * (1.0f - wy) + paper[y1 * columns + x0] * wy;
                const float right =
                    paper[y0 * columns + x1] * (1.0f - wy) + paper[y1 * columns + x1] * wy;
                const float gain = left * (1.0f - take) + right * take;
                std::uint8_t& v = grey[y * w + x];
                v = static_cast<std::uint8_t>(
                    std::min(255.0f, static_cast<float>(v) * gain + 0.5f));
            }
        }
        return grey;
    };
    std::mt19937 rng(12);
    for (const int w : {1, 3, 5, 17, 64, 301}) {
        for (const int block : {1, 2, 7, 25, 400}) {
            const int h = 1 + static_cast<int>(rng() % 90);
            Grey grey(static_cast<std::size_t>(w) * h);
            for (int i = 0; i < w * h; ++i) {  // a slope of light with dark spots
                grey[i] =
                    static_cast<std::uint8_t>(rng() % 9 == 0 ? rng() % 60 : 40 + (i % w) * 200 / w);
            }
            const Grey expected = plain(grey, w, h, block);
            stages::flattenLight(grey, w, h, block);
            ASSERT_EQ(grey, expected) << w << "x" << h << " block " << block;
        }
    }
}

// The plain search the run-based one must match: flood fill from each unvisited dark pixel in
// raster order, so blobs come in the order of their first pixel before the stable area sort.
std::vector<stages::Blob> floodFillCandidates(const Grey& grey, int w, int h, int threshold) {
    const double pixels = static_cast<double>(w) * h;
    const long minArea = std::lround(pixels * 0.00045);
    const long maxArea = std::lround(pixels * 0.05);
    std::vector<char> seen(grey.size(), 0);
    std::vector<stages::Blob> blobs;
    for (int start = 0; start < w * h; ++start) {
        if (grey[start] > threshold || seen[start]) {
            continue;
        }
        std::vector<int> stack = {start};
        seen[start] = 1;
        long area = 0, minX = w, maxX = 0, minY = h, maxY = 0;
        double sumX = 0, sumY = 0;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % w, y = p / w;
            ++area;
            sumX += x;
            sumY += y;
            minX = std::min<long>(minX, x), maxX = std::max<long>(maxX, x);
            minY = std::min<long>(minY, y), maxY = std::max<long>(maxY, y);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && !seen[ny * w + nx] &&
                        grey[ny * w + nx] <= threshold) {
                        seen[ny * w + nx] = 1;
                        stack.push_back(ny * w + nx);
                    }
                }
            }
        }
        const double bw = maxX - minX + 1.0, bh = maxY - minY + 1.0;
        if (area < minArea || area > maxArea || area / (bw * bh) < 0.38 || bw / bh < 0.5 ||
            bw / bh > 2.0) {
            continue;
        }
        blobs.push_back({sumX / area, sumY / area, area});
    }
    std::stable_sort(blobs.begin(), blobs.end(),
                     [](const auto& a, const auto& b) { return a.area > b.area; });
    if (blobs.size() > 8) {
        blobs.resize(8);
    }
    return blobs;
}

// Random shapes (discs, rings that merge under a bar, spirals of touching diagonals, noise) at
// odd widths: the run-based search finds exactly the blobs, in exactly the order, of a flood fill.
TEST(VisualCodeStages, ComponentSearchMatchesAFloodFill) {
    stages::Scratch scratch;
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        const int w = 40 + static_cast<int>(rng() % 200);
        const int h = 40 + static_cast<int>(rng() % 160);
        Grey grey(static_cast<std::size_t>(w) * h);
        for (auto& v : grey) {
            v = static_cast<std::uint8_t>(180 + rng() % 76);
        }
        const int shapes = 3 + static_cast<int>(rng() % 25);
        for (int i = 0; i < shapes; ++i) {
            const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
            const int r = 1 + static_cast<int>(rng() % 14);
            const auto ink = static_cast<std::uint8_t>(rng() % 160);
            const bool ring = rng() % 3 == 0;
            for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y) {
                for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x) {
                    const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    if (d <= r * r && (!ring || d >= (r - 2) * (r - 2))) {
                        grey[y * w + x] = ink;
                    }
                }
            }
            if (rng() % 4 == 0) {  // a diagonal staircase: joined only through corners
                for (int k = 0; k < r * 2 && cx + k < w && cy + k < h; ++k) {
                    grey[(cy + k) * w + cx + k] = ink;
                }
            }
        }
        for (int i = 0; i < w * h / 20; ++i) {
            grey[rng() % grey.size()] = static_cast<std::uint8_t>(rng() % 256);
        }
        if (round >= 40) {  // rows repeated in runs, as in a magnified re-crop
            const int m = 2 + round % 3;
            for (int y = h - 1; y > 0; --y) {
                std::copy_n(grey.begin() + (y / m) * w, w, grey.begin() + y * w);
            }
        }
        for (const int t : {0, 60, 127, 170, 200, 254, 255}) {
            const auto expected = floodFillCandidates(grey, w, h, t);
            const auto found = stages::markerCandidates(grey, w, h, t, scratch);
            ASSERT_EQ(found.size(), expected.size()) << w << "x" << h << " t=" << t;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].area, expected[i].area) << i;
                EXPECT_EQ(found[i].x, expected[i].x) << i;
                EXPECT_EQ(found[i].y, expected[i].y) << i;
            }
        }
    }
}

// Equal discs and squares (ties in area, so the scan order decides), noise and repeated rows:
// the blobs of each quarter turn, taken from the unturned image's components, are exactly those
// the robust search finds in the turned image, in the same order, for both blob limits.
TEST(VisualCodeStages, QuarterTurnBlobsFollowFromTheUnturnedComponents) {
    stages::Scratch scratch;
    std::mt19937 rng(9);
    for (int round = 0; round < 24; ++round) {
        const int w = 60 + static_cast<int>(rng() % 240);
        const int h = 60 + static_cast<int>(rng() % 200);
        Grey grey(static_cast<std::size_t>(w) * h);
        for (auto& v : grey) {
            v = static_cast<std::uint8_t>(150 + rng() % 106);
        }
        const int r = 3 + static_cast<int>(rng() % 6);
        const int shapes = 10 + static_cast<int>(rng() % 40);
        for (int i = 0; i < shapes; ++i) {
            const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
            const auto ink = static_cast<std::uint8_t>(rng() % 200);
            const bool square = rng() % 2 == 0;
            for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y) {
                for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x) {
                    if (square || (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                        grey[y * w + x] = ink;
                    }
                }
            }
        }
        for (int i = 0; i < w * h / 30; ++i) {
            grey[rng() % grey.size()] = static_cast<std::uint8_t>(rng() % 256);
        }
        if (round % 3 == 2) {  // rows repeated in pairs
            for (int y = h - 1; y > 0; --y) {
                std::copy_n(grey.begin() + (y / 2) * w, w, grey.begin() + y * w);
            }
        }
        const auto histogram = stages::histogramOf(grey);
        const int threshold = stages::otsuOfHistogram(histogram);
        const auto search = stages::searchMarkers(grey, w, h, threshold, scratch, &histogram);
        for (int quarter = 0; quarter < 4; ++quarter) {
            Grey turned;
            int tw = 0, th = 0;
            stages::rotateQuarter(grey, w, h, quarter, turned, tw, th);
            for (const std::size_t keep : {std::size_t{8}, std::size_t{24}}) {
                const auto expected = stages::markerCandidatesRobust(turned, tw, th, threshold,
                                                                     scratch, &histogram, keep);
                const auto found = stages::markerCandidatesTurned(search, quarter, keep);
                ASSERT_EQ(found.size(), expected.size())
                    << w << "x" << h << " turned " << quarter << " keep " << keep;
                for (std::size_t i = 0; i < found.size(); ++i) {
                    EXPECT_EQ(found[i].area, expected[i].area) << i;
                    EXPECT_EQ(found[i].x, expected[i].x) << i;
                    EXPECT_EQ(found[i].y, expected[i].y) << i;
                }
            }
        }
    }
}

// One search of a whole image serves its windows: a window's blobs are those the robust search
// finds in the window cut out at the same threshold, as long as no dark shape crosses the
// window's edge; a shape that does is left out of the window.
TEST(VisualCodeStages, WindowBlobsMatchASearchOfTheCutOutWindow) {
    stages::Scratch scratch;
    std::mt19937 rng(14);
    const int w = 300, h = 240, left = 60, top = 40, ww = 160, wh = 120;
    const auto disc = [&](Grey& grey, int cx, int cy, int r, std::uint8_t ink) {
        for (int y = cy - r; y <= cy + r; ++y) {
            for (int x = cx - r; x <= cx + r; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                    grey[y * w + x] = ink;
                }
            }
        }
    };
    for (int round = 0; round < 12; ++round) {
        Grey grey(static_cast<std::size_t>(w) * h);
        for (auto& v : grey) {  // paper lighter than the highest threshold (t + 50 ≤ 205)
            v = static_cast<std::uint8_t>(210 + rng() % 46);
        }
        for (int i = 0; i < 30; ++i) {    // equal discs inside the window, clear of its edges
            const int r = 3 + round % 4;  // (and of the right edge's middle, see below)
            disc(grey, left + r + 1 + static_cast<int>(rng() % (ww - 2 * r - 26)),
                 top + r + 1 + static_cast<int>(rng() % (wh - 2 * r - 2)), r,
                 static_cast<std::uint8_t>(rng() % 150));
        }
        for (int i = 0; i < 10; ++i) {  // and discs beside it
            disc(grey, 8 + static_cast<int>(rng() % 40), 8 + static_cast<int>(rng() % 220), 6, 20);
        }
        const auto histogram = stages::histogramOf(grey);
        const int threshold = 100 + round * 5;
        Grey window(static_cast<std::size_t>(ww) * wh);
        for (int y = 0; y < wh; ++y) {
            std::copy_n(grey.begin() + (top + y) * w + left, ww, window.begin() + y * ww);
        }
        const auto expected =
            stages::markerCandidatesRobust(window, ww, wh, threshold, scratch, nullptr, 24);
        ASSERT_GE(expected.size(), 3u);
        const auto check = [&](const Grey& image) {
            const auto search = stages::searchMarkersForWindows(image, w, h, threshold, scratch,
                                                                &histogram, double{ww} * wh);
            const auto found = stages::markerCandidatesWithin(search, left, top, ww, wh, 24);
            ASSERT_EQ(found.size(), expected.size()) << "round " << round;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].area, expected[i].area) << i;
                EXPECT_EQ(found[i].x, expected[i].x) << i;
                EXPECT_EQ(found[i].y, expected[i].y) << i;
            }
        };
        check(grey);
        // A square across the right edge, whose part inside would pass as the window's largest
        // blob if the window were cut out: it is not the window's.
        for (int y = top + wh / 2 - 7; y < top + wh / 2 + 7; ++y) {
            std::fill_n(grey.begin() + y * w + left + ww - 10, 14, 0);
        }
        check(grey);
    }
}

// Finished components give their numbers back: a field of isolated dark pixels (every other
// pixel of every other row) keeps the search's working set within a couple of rows.
TEST(VisualCodeStages, ComponentSearchWorkingSetStaysWithinRows) {
    const int w = 400, h = 400;
    Grey grey(static_cast<std::size_t>(w) * h, 255);
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            grey[y * w + x] = 0;
        }
    }
    grey[0] = 255;  // no pixel at the corner, so every blob-sized shape below is alone
    stages::Scratch scratch;
    EXPECT_TRUE(stages::markerCandidates(grey, w, h, 127, scratch).empty());
    EXPECT_LE(scratch.parts.size(), static_cast<std::size_t>(w));
    // The same field with a solid square in a clearing still yields the square.
    for (int y = 95; y < 135; ++y) {
        std::fill_n(grey.begin() + y * w + 95, 40, 255);
    }
    for (int y = 100; y < 130; ++y) {
        std::fill_n(grey.begin() + y * w + 100, 30, 0);
    }
    const auto blobs = stages::markerCandidates(grey, w, h, 127, scratch);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].area, 30 * 30);
    EXPECT_DOUBLE_EQ(blobs[0].x, 114.5);
    EXPECT_LE(scratch.parts.size(), static_cast<std::size_t>(w));
}

// Dark counts and column sums of row spans, against a plain count: spans that start and end in
// every lane, spans wider than 256, the image's last bytes, and the extreme thresholds.
TEST(VisualCodeStages, DarkRowSumsMatchAPlainCount) {
    std::mt19937 rng(8);
    for (const int w : {1, 15, 16, 17, 300, 641}) {
        const int h = 3;
        Grey grey(static_cast<std::size_t>(w) * h);
        for (auto& v : grey) {
            v = static_cast<std::uint8_t>(rng() % 256);
        }
        for (const int t : {-1, 0, 100, 254, 255}) {
            stages::DarkImage dark;
            dark.reset(grey, w, h, t);
            for (int y = 0; y < h; ++y) {
                for (int trial = 0; trial < 300; ++trial) {
                    int x0 = static_cast<int>(rng() % w);
                    int x1 = static_cast<int>(rng() % w);
                    if (trial % 7 == 0) {
                        x1 = w - 1;  // runs to the row's (and on the last row the image's) end
                    }
                    if (x0 > x1) {
                        std::swap(x0, x1);
                    }
                    std::uint32_t count = 0;
                    std::uint32_t columns = 0;
                    for (int x = x0; x <= x1; ++x) {
                        if (grey[y * w + x] <= t) {
                            ++count;
                            columns += static_cast<std::uint32_t>(x);
                        }
                    }
                    const auto sums = dark.row(y, x0, x1);
                    ASSERT_EQ(sums.count, count) << w << " " << t << " " << x0 << ".." << x1;
                    ASSERT_EQ(sums.columns, columns) << w << " " << t << " " << x0 << ".." << x1;
                }
            }
            // The dark-bit rows the component search reads.
            std::vector<std::uint64_t> mask((w + 63) / 64);
            for (int y = 0; y < h; ++y) {
                stages::darkMaskRow(grey.data() + y * w, w, t, mask.data());
                for (int x = 0; x < (w + 63) / 64 * 64; ++x) {
                    const bool bit = (mask[x / 64] >> (x % 64)) & 1;
                    ASSERT_EQ(bit, x < w && grey[y * w + x] <= t) << w << " " << t << " " << x;
                }
            }
        }
    }
}

// Sampling against the plain per-pixel definition: centres inside the image, by its edges and
// outside it, small and large search and dot radii, extreme thresholds; noise, and wide patches
// of one level (wholly light or dark surroundings) with a few stray pixels.
TEST(VisualCodeStages, SamplingMatchesAPlainPixelCount) {
    std::mt19937 rng(12);
    for (int round = 0; round < 48; ++round) {
        const int w = 30 + static_cast<int>(rng() % 300);
        const int h = 30 + static_cast<int>(rng() % 300);
        Grey grey(static_cast<std::size_t>(w) * h);
        if (round < 24) {
            for (auto& v : grey) {
                v = static_cast<std::uint8_t>(rng() % 256);
            }
        } else {
            const int patchWidth = 5 + static_cast<int>(rng() % 60);
            const int patchHeight = 5 + static_cast<int>(rng() % 60);
            std::vector<std::uint8_t> levels(64);
            for (auto& level : levels) {
                level = static_cast<std::uint8_t>(rng() % 2 == 0 ? rng() % 60 : 200 + rng() % 56);
            }
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    grey[y * w + x] = levels[(y / patchHeight * 7 + x / patchWidth) % 64];
                    if (rng() % 500 == 0) {
                        grey[y * w + x] = static_cast<std::uint8_t>(rng() % 256);
                    }
                }
            }
        }
        const int threshold = round % 24 == 0   ? 255
                              : round % 24 == 1 ? 0
                              : round >= 24     ? 60 + static_cast<int>(rng() % 140)
                                                : static_cast<int>(rng() % 256);
        const long searchRadius = 1 + static_cast<long>(rng() % (round % 4 == 0 ? 140 : 20));
        const long dotRadius = 1 + static_cast<long>(rng() % (round % 5 == 0 ? 130 : 12));
        std::vector<std::array<long, 2>> centres(808);
        for (auto& c : centres) {
            c = {static_cast<long>(rng() % (w + 60)) - 30,
                 static_cast<long>(rng() % (h + 60)) - 30};
        }
        std::vector<int> expected(centres.size());
        for (std::size_t i = 0; i < centres.size(); ++i) {
            long cx = centres[i][0];
            long cy = centres[i][1];
            std::uint64_t n = 0, sumX = 0, sumY = 0;
            for (long y = cy - searchRadius; y <= cy + searchRadius; ++y) {
                for (long x = cx - searchRadius; x <= cx + searchRadius; ++x) {
                    const long dx = x - cx, dy = y - cy;
                    if (dx * dx + dy * dy <= searchRadius * searchRadius && x >= 0 && y >= 0 &&
                        x < w && y < h && grey[y * w + x] <= threshold) {
                        ++n, sumX += x, sumY += y;
                    }
                }
            }
            if (n >= 2) {
                cx = std::lround(static_cast<double>(sumX) / n);
                cy = std::lround(static_cast<double>(sumY) / n);
            }
            long inside = 0, dark = 0;
            for (long y = cy - dotRadius; y <= cy + dotRadius; ++y) {
                for (long x = cx - dotRadius; x <= cx + dotRadius; ++x) {
                    if (x >= 0 && y >= 0 && x < w && y < h) {
                        ++inside;
                        dark += grey[y * w + x] <= threshold ? 1 : 0;
                    }
                }
            }
            expected[i] = inside == 0 ? 0 : static_cast<int>(std::lround(1000.0 * dark / inside));
        }
        stages::DarkImage image;
        image.reset(grey, w, h, threshold);
        std::vector<int> scores;
        std::vector<std::uint8_t> bits;
        stages::sampleAtCentres(image, centres, searchRadius, dotRadius, scores, bits);
        ASSERT_EQ(scores, expected)
            << w << "x" << h << " t=" << threshold << " r=" << searchRadius << "," << dotRadius;
        const int split = stages::otsuSplit(expected);
        for (std::size_t i = 0; i < bits.size(); ++i) {
            ASSERT_EQ(bits[i], expected[i] > split ? 1 : 0) << i;
        }
        // With limits on the empty and wholly dark slots, the sampling finishes exactly when the
        // whole sampling stays within both, and then gives the same scores and bits.
        const auto empty =
            static_cast<std::size_t>(std::count(expected.begin(), expected.end(), 0));
        const auto solid =
            static_cast<std::size_t>(std::count(expected.begin(), expected.end(), 1000));
        const std::size_t spread = round % 3 == 0 ? 0 : rng() % 3;
        stages::SlotLimits limits;
        limits.maxEmpty = round % 2 == 0 ? empty - std::min(empty, spread) : empty + spread;
        limits.maxSolid = round % 4 < 2 ? solid + spread : solid - std::min(solid, spread);
        std::vector<int> limitedScores;
        std::vector<std::uint8_t> limitedBits;
        const bool finished = stages::sampleAtCentres(image, centres, searchRadius, dotRadius,
                                                      limitedScores, limitedBits, limits);
        ASSERT_EQ(finished, empty <= limits.maxEmpty && solid <= limits.maxSolid)
            << "empty " << empty << " solid " << solid;
        if (finished) {
            ASSERT_EQ(limitedScores, expected);
            ASSERT_EQ(limitedBits, bits);
        }
    }
}

TEST(VisualCodeStages, RobustMergeKeepsTheLargestAndCutsToEight) {
    // Ten squares of growing size and rising grey: each threshold sees more of them.
    Canvas canvas(400, 400);
    for (int i = 0; i < 10; ++i) {
        const int side = 10 + i;
        canvas.fill(20 + (i % 5) * 70, 20 + (i / 5) * 150, 20 + (i % 5) * 70 + side - 1,
                    20 + (i / 5) * 150 + side - 1, static_cast<std::uint8_t>(i < 5 ? 0 : 140));
    }
    stages::Scratch scratch;
    EXPECT_EQ(stages::markerCandidates(canvas.pixels, 400, 400, 100, scratch).size(), 5u);
    const auto merged = stages::markerCandidatesRobust(canvas.pixels, 400, 400, 100, scratch);
    ASSERT_EQ(merged.size(), 8u);
    EXPECT_EQ(merged.front().area, 19 * 19);
    EXPECT_EQ(merged.back().area, 12 * 12);
    // A halo that grows a blob at a higher threshold replaces it in place.
    Canvas halo(200, 200);
    halo.fill(40, 40, 59, 59, 140);
    halo.fill(45, 45, 54, 54, 0);
    const auto grown = stages::markerCandidatesRobust(halo.pixels, 200, 200, 100, scratch);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].area, 400);
}

TEST(VisualCodeStages, NearestBlobAndRecrop) {
    const std::vector<stages::Blob> blobs = {{10, 10, 50}, {40, 10, 50}, {12, 14, 50}, {30, 30, 9}};
    const std::vector<stages::Blob> exclude = {{10, 12, 50}};
    // {10,10} and {12,14} are within 0.33·maxDist of the excluded blob; the nearer admissible wins.
    auto found = stages::nearestBlob(blobs, exclude, 11, 11, 30);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->x, 30);
    EXPECT_FALSE(stages::nearestBlob(blobs, exclude, 100, 100, 30).has_value());

    Grey grey(100 * 100, 200);
    Grey out;
    // Centres within about 17.54 pixels of their mean give o < 20: no re-crop.
    // Three centres at distance r from their mean (50, 50).
    const auto triangle = [](double r) {
        const double c = std::sqrt(3.0) / 2;
        return stages::Triple{stages::Blob{50, 50 - r, 1}, stages::Blob{50 + r * c, 50 + r / 2, 1},
                              stages::Blob{50 - r * c, 50 + r / 2, 1}};
    };
    EXPECT_FALSE(stages::normalizeFromMarkers(grey, 100, 100, triangle(17.5), out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(stages::normalizeFromMarkers(grey, 100, 100, triangle(17.6), out));
    ASSERT_EQ(out.size(), 1200u * 1200u);
    EXPECT_EQ(out[1200 * 600 + 600], 243);  // 200 boosted
    // A large triple reaches past the photo: the border pixels repeat there.
    grey[0] = 0;
    ASSERT_TRUE(stages::normalizeFromMarkers(grey, 100, 100, triangle(60), out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1200 * 10 + 10], 0);
    EXPECT_EQ(out[1200 * 1199 + 1199], 243);
    // The histogram counted on the way is the re-crop's own, here over varied rows and columns.
    for (int i = 0; i < 100 * 100; ++i) {
        grey[i] = static_cast<std::uint8_t>((i * 7919) % 251);
    }
    stages::Histogram counted{};
    ASSERT_TRUE(stages::normalizeFromMarkers(grey, 100, 100, triangle(31.3), out, &counted));
    EXPECT_EQ(counted, stages::histogramOf(out));
}

TEST(VisualCodeStages, GeometricSolvers) {
    const auto m = stages::codeMarkers();
    // An upright code of radius 100 centred at (300, 200): x = 300 + 100u, y = 200 − 100v.
    std::array<stages::Point, 3> dst;
    for (int i = 0; i < 3; ++i) {
        dst[i] = {300 + 100 * m[i].x, 200 - 100 * m[i].y};
    }
    const auto a = stages::solveAffine(m, dst);
    ASSERT_TRUE(a.has_value());
    const double expected[6] = {100, 0, 300, 0, -100, 200};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR((*a)[i], expected[i], 1e-9);
    }
    EXPECT_FALSE(stages::solveAffine({stages::Point{0, 0}, {1, 1}, {2, 2}}, dst).has_value());

    // A true perspective map is recovered from four pairs and applied back.
    const stages::Homography truth = {120, 10, 300, -5, -110, 200, 0.2, -0.1};
    std::array<stages::Point, 4> src = {m[0], m[1], m[2], stages::Point{-0.84, -0.03}};
    std::array<stages::Point, 4> mapped;
    for (int i = 0; i < 4; ++i) {
        mapped[i] = stages::mapHomography(truth, src[i].x, src[i].y);
    }
    const auto h = stages::solveHomography(src, mapped);
    ASSERT_TRUE(h.has_value());
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR((*h)[i], truth[i], 1e-6);
    }
    EXPECT_FALSE(stages::solveHomography({src[0], src[0], src[1], src[2]}, mapped).has_value());
    const stages::Homography infinite = {1, 0, 0, 0, 1, 0, 1, 0};
    EXPECT_EQ(stages::mapHomography(infinite, -1, 5), (stages::Point{0, 0}));

    const auto sides = stages::sortedSides(m[0], m[1], m[2]);
    EXPECT_NEAR(sides[0], 0.6491, 1e-4);
    EXPECT_NEAR(sides[1], 0.8564, 1e-4);
    EXPECT_EQ(sides[2], 1.0);
    EXPECT_EQ(stages::sortedSides({1, 1}, {1, 1}, {1, 1}), (std::array<double, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace norrin
