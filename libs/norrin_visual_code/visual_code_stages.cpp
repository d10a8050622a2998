/*
 * Turns interleaved colour image views into grey buffers (whole, cropped, or area-averaged to a
 * smaller size), rotates them by quarter turns, boosts contrast and picks Otsu thresholds. Dark
 * blobs are found by joining horizontal runs of a per-row bit mask into components kept in a
 * caller-owned Scratch, then filtered by size and shape. Triples of these blobs are ranked by how
 * closely their triangle matches the code's marker layout. A square around a chosen triple is
 * resampled to a kNormalizedSide grid, and affine and homography transforms are solved from point
 * pairs. DarkImage and DarkWindow count dark pixels around given centres to yield darkness scores
 * and bits.
 */
#include "norrin_visual_code/visual_code_stages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "norrin_visual_code/visual_code_format.h"
#include "norrin_visual_code/visual_code_rounding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norrin::visual_code_stages {
namespace {

// Products of each channel value with its luminance weight, exactly as the formula forms them.
struct GrayTables {
    // Indexed by a channel byte. grayOfChannels adds one entry from each table and rounds half up,
    // so grey = round(0.299·R + 0.587·G + 0.114·B) formed as a double sum.
    double red[256];
    double green[256];
    double blue[256];
    std::uint8_t neutral[256];  // the grey of (v, v, v), by the same formula
    // Fills the three weight tables before neutral, because neutral is computed through
    // grayOfChannels, which reads those tables from this same object.
    GrayTables();
};

// Built on the first call and shared by every grey conversion. C++ initialises a function-local
// static once, even when the first calls come from several threads.
const GrayTables& grayTables() {
    static const GrayTables tables;
    return tables;
}

// round() for a non-negative value below 2^31, half away from zero, without a library call.
inline int roundNonNegative(double v) {
    // The cast truncates, which equals floor for non-negative inputs, and the remaining fraction
    // decides the step up. Example: 2.5 gives 2 + 1 = 3, and 2.49 gives 2.
    const int whole = static_cast<int>(v);
    return whole + (v - whole >= 0.5 ? 1 : 0);
}

inline std::uint8_t grayOfChannels(const GrayTables& t, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
    // The weights add up to 1, so the sum tops out near 255 for white. The clamp keeps any
    // floating excess above 255 within a byte.
    const int value = roundNonNegative(t.red[r] + t.green[g] + t.blue[b]);
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

GrayTables::GrayTables() {
    for (int v = 0; v < 256; ++v) {
        red[v] = 0.299 * v;
        green[v] = 0.587 * v;
        blue[v] = 0.114 * v;
    }
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        // Running grey pixels through the same function makes the shortcut in grayFromTables
        // return exactly what the general path would.
        neutral[v] = grayOfChannels(*this, c, c, c);
    }
}

// ro, go and bo are the byte offsets of the red, green and blue channels inside one pixel, so any
// channel order and any padding byte can be read.
inline std::uint8_t grayFromTables(const GrayTables& t, const std::uint8_t* pixel, int ro, int go,
                                   int bo) {
    const std::uint8_t r = pixel[ro];
    const std::uint8_t g = pixel[go];
    const std::uint8_t b = pixel[bo];
    if (r == g && g == b) {  // grey pixels (rasters, grey files) take the precomputed value
        return t.neutral[r];
    }
    return grayOfChannels(t, r, g, b);
}

// Histogram-based Otsu over `bins` levels with the given start value.
int otsuHistogram(const std::vector<std::uint64_t>& histogram, int start) {
    // Tries each level k as the last level of the dark class and scores wB·wF·(mB − mF)², the
    // between-class variance without division by n². The first k with the largest score wins, and
    // `start` comes back when the histogram is empty or all its weight sits in one level. Example:
    // with counts only at levels 10 and 200, every k from 10 to 199 scores the same, so 10 is
    // returned; at 200 the loop stops.
    double n = 0;
    double total = 0;
    for (std::size_t k = 0; k < histogram.size(); ++k) {
        n += static_cast<double>(histogram[k]);
        total += static_cast<double>(k) * static_cast<double>(histogram[k]);
    }
    int result = start;
    // Below any real score, so the first level evaluated is taken even when its variance is zero.
    double best = -1;
    double wB = 0;
    double sB = 0;
    for (std::size_t k = 0; k < histogram.size(); ++k) {
        wB += static_cast<double>(histogram[k]);
        // Leading empty levels would make mB divide by zero.
        if (wB == 0) {
            continue;
        }
        // Everything lies at or below k, so the foreground is empty: mF would divide by zero, and
        // no later level can split either.
        if (wB == n) {
            break;
        }
        sB += static_cast<double>(k) * static_cast<double>(histogram[k]);
        const double mB = sB / wB;
        const double mF = (total - sB) / (n - wB);
        const double between = wB * (n - wB) * (mB - mF) * (mB - mF);
        if (between > best) {
            best = between;
            result = static_cast<int>(k);
        }
    }
    return result;
}

}  // namespace

// Clamps to ±1e9 before rounding so the conversion to long stays defined for huge inputs and NaN.
// Example: 3e9 gives 1000000000, and NaN gives −1000000000.
long safeRound(double value) {
    constexpr double kFar = 1e9;
    if (!(value > -kFar)) {  // also catches NaN
        return static_cast<long>(-kFar);
    }
    if (value > kFar) {
        return static_cast<long>(kFar);
    }
    return roundHalfAway(value);
}

// The arguments are narrowed to bytes, so values outside 0–255 wrap modulo 256 (256 becomes 0)
// before conversion.
std::uint8_t grayOf(int red, int green, int blue) {
    const GrayTables& t = grayTables();
    const std::uint8_t pixel[3] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                   static_cast<std::uint8_t>(blue)};
    return grayFromTables(t, pixel, 0, 1, 2);
}

// Equal source and output sizes take the direct grayInto path, giving a width × height buffer with
// no scaling.
std::vector<std::uint8_t> toGray8(const VisualCodeImageView& image) {
    std::vector<std::uint8_t> out;
    grayCropScaled(image, 0, 0, image.width, image.height, image.width, image.height, out);
    return out;
}

namespace {

// One row of `width` pixels starting at `row`, in grey.
void grayRow(const GrayTables& t, const VisualCodeImageView& image, const std::uint8_t* row,
             int width, std::uint8_t* dst) {
    // The pixel stride and channel offsets are read once per row. In the per-pixel loop, pixel x
    // starts at row + x·ps.
    const int ps = image.pixelStride;
    const int ro = image.redOffset;
    const int go = image.greenOffset;
    const int bo = image.blueOffset;
    int x = 0;
#if defined(__SSE2__)
    // Four-byte pixels, four at a time, in exact integers: with S = 299·R + 587·G + 114·B the
    // grey value is round(S / 1000), and the floating-point sum of the tables lies within 1e-12
    // of S / 1000. Unless S / 1000 ends in exactly .5, that sum rounds to floor((S + 500) / 1000)
    // (the nearest half is 0.001 away); the exact halves take the tables' own rounding.
    const bool fourBytes = ps == 4 && ro >= 0 && ro < 4 && go >= 0 && go < 4 && bo >= 0 && bo < 4 &&
                           ro != go && go != bo && ro != bo;
    // The fast path needs four-byte pixels whose three colour channels occupy distinct bytes 0–3.
    // Any other layout falls through to the per-pixel loop.
    if (fourBytes) {
        // Holds two pixels' worth of int16 weights. The byte that is no colour channel (padding or
        // alpha) keeps weight 0 and so drops out of the sum.
        alignas(16) std::int16_t weights[8] = {};
        for (const int half : {0, 4}) {
            weights[half + ro] = 299;
            weights[half + go] = 587;
            weights[half + bo] = 114;
        }
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(weights));
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi32(500);
        const __m128i thousand = _mm_set1_epi32(1000);
        const __m128 milli = _mm_set1_ps(0.001f);
        for (; x + 4 <= width; x += 4) {
            // Sixteen bytes are exactly four pixels at stride 4, starting at pixel x.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
            // Widening eight bytes (two pixels) to int16 and multiply-adding against the weights
            // gives four int32 pair sums, two per pixel. low covers pixels 0–1 and high covers
            // pixels 2–3.
            const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w));
            const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w));
            // The shuffles gather the first and the second pair sum of each pixel in pixel order,
            // so adding them yields S for pixels x … x+3.
            const __m128i sum =
                _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                              _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
            const __m128i shifted = _mm_add_epi32(sum, half);  // S + 500, below 2^24
            // Multiplying by 0.001 and truncating forms the quotient of S + 500 by 1000. S + 500
            // stays below 2^24, so the integer-to-float step loses nothing.
            const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(shifted), milli));
            // Signed, then unsigned, saturating packs narrow the four int32 results to bytes.
            // Values 0–255 pass unchanged and land in the low four bytes.
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), zero);
            const auto value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
            std::memcpy(dst + x, &value, 4);
            // A lane whose S + 500 equals q·1000 had S / 1000 ending in exactly .5; for example, S
            // = 1500 gives 2000 and q = 2. Those pixels are recomputed through the tables, so they
            // round exactly as the scalar path does.
            const int halves = _mm_movemask_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(shifted, _mm_madd_epi16(q, thousand))));
            if (halves != 0) {
                for (int k = 0; k < 4; ++k) {
                    if ((halves >> k) & 1) {
                        dst[x + k] = grayFromTables(t, row + (x + k) * 4, ro, go, bo);
                    }
                }
            }
        }
    }
#endif
    // Finishes the up to three pixels the fast path leaves over, or converts the whole row when
    // that path is not taken.
    for (; x < width; ++x) {
        dst[x] = grayFromTables(t, row + x * ps, ro, go, bo);
    }
}

}  // namespace

// Converts the crop one source row at a time into rows outStride bytes apart. The crop must lie
// inside the image, because row addresses are data + (top + y)·rowStride + left·pixelStride with
// no clipping.
void grayInto(const VisualCodeImageView& image, int left, int top, int width, int height,
              std::uint8_t* out, std::ptrdiff_t outStride) {
    const GrayTables& t = grayTables();
    for (int y = 0; y < height; ++y) {
        grayRow(t, image, image.data + (top + y) * image.rowStride + left * image.pixelStride,
                width, out + y * outStride);
    }
}

void grayCropScaled(const VisualCodeImageView& image, int left, int top, int width, int height,
                    int outWidth, int outHeight, std::vector<std::uint8_t>& out) {
    const GrayTables& t = grayTables();
    // Resized to exactly outWidth × outHeight grey bytes, each row packed with no padding.
    out.resize(static_cast<std::size_t>(outWidth) * outHeight);
    if (outWidth == width && outHeight == height) {
        grayInto(image, left, top, width, height, out.data(), width);
        return;
    }
    // Area-average box filter: output column ox covers source columns
    // [ox·width/outWidth, (ox+1)·width/outWidth), and likewise for rows. The rows of a box are
    // summed per column first, then the columns of each box.
    std::vector<int> column(static_cast<std::size_t>(width));
    // Maps every source column to its output box. Example: width 10 and outWidth 4 give boxes
    // [0,2), [2,5), [5,7) and [7,10), of widths 2, 3, 2 and 3. The boxes tile 0 … width − 1
    // without gaps, so each column gets an entry.
    for (int ox = 0; ox < outWidth; ++ox) {
        const long x0 = static_cast<long>(ox) * width / outWidth;
        const long x1 = static_cast<long>(ox + 1) * width / outWidth;
        for (long x = x0; x < x1; ++x) {
            column[x] = ox;
        }
    }
    std::vector<std::uint32_t> acc(static_cast<std::size_t>(outWidth));
    std::vector<std::uint32_t> boxWidth(static_cast<std::size_t>(outWidth));
    // Box widths come from the same integer formula as the column map, so they match the number of
    // columns summed into each accumulator.
    for (int ox = 0; ox < outWidth; ++ox) {
        boxWidth[ox] = static_cast<std::uint32_t>(static_cast<long>(ox + 1) * width / outWidth -
                                                  static_cast<long>(ox) * width / outWidth);
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width));
    std::vector<std::uint32_t> columnSums(static_cast<std::size_t>(width));
    for (int oy = 0; oy < outHeight; ++oy) {
        const long y0 = static_cast<long>(oy) * height / outHeight;
        const long y1 = static_cast<long>(oy + 1) * height / outHeight;
        // Column sums start afresh for each output row, since each one covers its own band y0 … y1
        // − 1 of source rows.
        std::fill(columnSums.begin(), columnSums.end(), 0U);
        for (long y = y0; y < y1; ++y) {
            // Each source row in the band is converted to grey before summing. Bands do not
            // overlap, so each source row is converted once overall.
            grayRow(t, image, image.data + (top + y) * image.rowStride + left * image.pixelStride,
                    width, line.data());
            for (int x = 0; x < width; ++x) {
                columnSums[x] += line[x];
            }
        }
        std::fill(acc.begin(), acc.end(), 0U);
        for (int x = 0; x < width; ++x) {
            // Folds the per-column totals into their boxes.
            acc[column[x]] += columnSums[x];
        }
        const std::uint32_t rows = static_cast<std::uint32_t>(y1 - y0);
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(oy) * outWidth;
        for (int ox = 0; ox < outWidth; ++ox) {
            const std::uint32_t n = rows * boxWidth[ox];
            // Takes the rounded mean (sum + n/2)/n; a box of 6 pixels summing to 765 gives (765 +
            // 3)/6 = 128. When the output is wider or taller than the crop, some boxes hold no
            // pixel (n = 0) and become 255.
            dst[ox] = static_cast<std::uint8_t>(n == 0 ? 255 : (acc[ox] + n / 2) / n);
        }
    }
}

void rotateQuarter(std::span<const std::uint8_t> grey, int width, int height, int quarter,
                   std::vector<std::uint8_t>& out, int& outWidth, int& outHeight) {
    // Keeps the low two bits, so 5 acts as 1 and −1 acts as 3 (three quarters) in two's-complement
    // arithmetic.
    quarter &= 3;
    out.resize(static_cast<std::size_t>(width) * height);
    // Odd quarters swap the sides: a 3 × 2 image turned once is 2 wide and 3 high. The pixel count
    // is the same in every case.
    outWidth = (quarter % 2 == 0) ? width : height;
    outHeight = (quarter % 2 == 0) ? height : width;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    switch (quarter) {
        case 0:
            std::copy(grey.begin(), grey.begin() + static_cast<std::ptrdiff_t>(w * h), out.begin());
            break;
        case 1:  // clockwise: source (x, y) lands at (h − 1 − y, x)
            for (std::size_t y = 0; y < h; ++y) {
                const std::uint8_t* src = grey.data() + y * w;
                // Example with w = 3 and h = 2: source (0, 0) goes to row 0, column 1, which is
                // index 0·2 + 1 = 1. Source (2, 1) goes to row 2, column 0, which is index 4.
                const std::size_t column = h - 1 - y;
                for (std::size_t x = 0; x < w; ++x) {
                    out[x * h + column] = src[x];
                }
            }
            break;
        case 2:
            // A half turn reverses the whole buffer: the first pixel becomes the last.
            for (std::size_t i = 0; i < w * h; ++i) {
                out[w * h - 1 - i] = grey[i];
            }
            break;
        default:  // three quarters: source (x, y) lands at (y, w − 1 − x)
            for (std::size_t y = 0; y < h; ++y) {
                const std::uint8_t* src = grey.data() + y * w;
                for (std::size_t x = 0; x < w; ++x) {
                    out[(w - 1 - x) * h + y] = src[x];
                }
            }
            break;
    }
}

namespace {

// v ↦ round((v − 128)·1.6 + 128) clamped, for every grey level.
struct BoostTable {
    std::uint8_t value[256];
    BoostTable() {
        for (int v = 0; v < 256; ++v) {
            // Stretches levels away from mid-grey 128 by a factor of 1.6, rounding half away from
            // zero. Examples: 200 becomes 243 (from 243.2) and 50 becomes 3 (from 3.2). 10 gives
            // −60.8, rounded to −61 and clamped to 0.
            value[v] = static_cast<std::uint8_t>(clampByte(roundHalfAway((v - 128) * 1.6 + 128)));
        }
    }
};

// One shared table, built at first use. normalizeFromMarkers also uses it to boost while sampling.
const BoostTable& boostTable() {
    static const BoostTable table;
    return table;
}

}  // namespace

// Applies the boost in place, one lookup per pixel.
void contrastBoost(std::span<std::uint8_t> grey) {
    const BoostTable& table = boostTable();
    for (std::uint8_t& v : grey) {
        v = table.value[v];
    }
}

Histogram histogramOf(std::span<const std::uint8_t> grey) {
    // Four interleaved counters avoid a store-to-load dependency on runs of equal pixels.
    std::array<std::array<std::uint32_t, 256>, 4> partial{};
    std::size_t i = 0;
    for (; i + 4 <= grey.size(); i += 4) {
        ++partial[0][grey[i]];
        ++partial[1][grey[i + 1]];
        ++partial[2][grey[i + 2]];
        ++partial[3][grey[i + 3]];
    }
    // The up to three pixels after the last group of four go to the first counter.
    for (; i < grey.size(); ++i) {
        ++partial[0][grey[i]];
    }
    Histogram histogram{};
    for (int v = 0; v < 256; ++v) {
        // The four partial counts are added per level in 64-bit arithmetic.
        histogram[v] = static_cast<std::uint64_t>(partial[0][v]) + partial[1][v] + partial[2][v] +
                       partial[3][v];
    }
    return histogram;
}

int otsu(std::span<const std::uint8_t> grey) {
    return otsuOfHistogram(histogramOf(grey));
}

int otsuOfHistogram(const Histogram& histogram) {
    // Copies the 256 counts into the vector form otsuHistogram takes. 127 is returned when no
    // split exists: no pixels, or all pixels at one level.
    return otsuHistogram(std::vector<std::uint64_t>(histogram.begin(), histogram.end()), 127);
}

// The scores sampleAtCentres passes are darkness in thousandths, so each is clamped into one of
// 1001 bins before Otsu, and the result is held to 60 … 700. Example: scores only at 50 and 900
// give a raw split of 50, raised to 60. All-equal scores find no split and give the start value
// 120.
int otsuSplit(std::span<const int> scores) {
    std::vector<std::uint64_t> histogram(1001, 0);
    for (const int score : scores) {
        ++histogram[std::clamp(score, 0, 1000)];
    }
    return std::clamp(otsuHistogram(histogram, 120), 60, 700);
}

// Writes (width + 63)/64 words, with bit i%64 of word i/64 set when row[i] ≤ threshold. Bits past
// width in the last word are left at 0 by every path below.
void darkMaskRow(const std::uint8_t* row, int width, int threshold, std::uint64_t* mask) {
    const int words = (width + 63) / 64;
    // Thresholds outside 0 … 254 need no comparison: below 0 nothing is dark, and at 255 or above
    // every byte is.
    if (threshold < 0 || threshold >= 255) {
        const std::uint64_t fill = threshold < 0 ? 0 : ~std::uint64_t{0};
        std::fill(mask, mask + words, fill);
        // Trims the all-ones fill to the row: width 70 leaves 6 bits in the second word, (1 << 6)
        // − 1 = 63.
        if (threshold >= 255 && width % 64 != 0) {
            mask[words - 1] = (std::uint64_t{1} << (width % 64)) - 1;
        }
        return;
    }
    int x = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold));
    for (; x + 64 <= width; x += 64) {
        std::uint64_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 16 * k));
            // The unsigned min(v, threshold) equals v exactly when v ≤ threshold, giving 0xFF in
            // dark lanes. movemask then packs one bit per byte, and chunk k fills bits 16k … 16k +
            // 15.
            const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);  // v ≤ threshold
            bits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(dark)))
                    << (16 * k);
        }
        mask[x / 64] = bits;
    }
#endif
    // Handles the tail word of at most 64 pixels, or every word when SSE2 is absent.
    for (; x < width; x += 64) {
        const int end = std::min(width, x + 64);
        std::uint64_t bits = 0;
        for (int i = x; i < end; ++i) {
            bits |= static_cast<std::uint64_t>(row[i] <= threshold ? 1 : 0) << (i - x);
        }
        mask[x / 64] = bits;
    }
}

namespace {

// First column ≥ x whose mask bit equals `set`, or width.
inline int nextColumn(const std::uint64_t* mask, int x, int width, bool set) {
    // Bits below x in the first word are masked off before the search. Searching for a clear bit
    // inverts the mask, so the zero bits past width read as set, and std::min turns such a hit
    // into width. Example: width 70 with bits 64 … 69 set; searching for a clear bit from 65 finds
    // bit 70 and returns 70.
    int word = x / 64;
    const int words = (width + 63) / 64;
    std::uint64_t m = (set ? mask[word] : ~mask[word]) & (~std::uint64_t{0} << (x % 64));
    while (m == 0) {
        if (++word >= words) {
            return width;
        }
        m = set ? mask[word] : ~mask[word];
    }
    return std::min(width, word * 64 + std::countr_zero(m));
}

}  // namespace

// Finds dark components at `threshold` and returns at most eight, largest area first, with equal
// areas in raster order of their first pixel. Kept components have an area between 0.045 % and 5 %
// of the image, fill at least 0.38 of their bounding box, and have an aspect ratio between 0.5 and
// 2. A blob's x and y are its pixel centroid. Scratch is reset on entry and serves only as
// reusable storage. Example: 640 × 480 gives minArea 138 and maxArea 15360.
std::vector<Blob> markerCandidates(std::span<const std::uint8_t> grey, int width, int height,
                                   int threshold, Scratch& scratch) {
    const long w = width;
    const long h = height;
    const double pixels = static_cast<double>(w) * static_cast<double>(h);
    const long minArea = roundHalfAway(pixels * 0.00045);
    const long maxArea = roundHalfAway(pixels * 0.05);
    // Components are built from the horizontal runs of dark pixels, row by row: a run joins every
    // run of the row above that it touches (8-connected). A component without a run in a row is
    // finished: it is judged then and its number is reused, so the working set stays within two
    // rows. Accepted blobs keep the raster index of their first pixel, which orders them as a
    // pixel-by-pixel scan would find them. Sums of whole pixel coordinates are exact.
    const int words = (width + 63) / 64;
    scratch.mask.resize(static_cast<std::size_t>(words));
    scratch.above.clear();
    scratch.parent.clear();
    scratch.parts.clear();
    scratch.unused.clear();
    scratch.accepted.clear();
    auto& parent = scratch.parent;
    auto& parts = scratch.parts;
    // Union-find lookup with path halving: each step points a node at its grandparent, which keeps
    // chains short.
    const auto find = [&parent](std::int32_t c) {
        while (parent[c] != c) {
            parent[c] = parent[parent[c]];
            c = parent[c];
        }
        return c;
    };
    // Marks the component finished and frees its number whether or not it passes; only then do the
    // area, fill and aspect tests decide. A filled disc has fill about 0.785 and aspect 1, so it
    // passes. A thin diagonal line has a bounding box it barely fills, so it is dropped.
    const auto finish = [&](std::int32_t c) {
        Scratch::Part& part = parts[c];
        part.done = true;
        scratch.unused.push_back(c);
        const long area = static_cast<long>(part.area);
        if (area < minArea || area > maxArea) {
            return;
        }
        const double bw = static_cast<double>(part.maxX - part.minX + 1);
        const double bh = static_cast<double>(part.maxY - part.minY + 1);
        const double fill = static_cast<double>(area) / (bw * bh);
        const double aspect = bw / bh;
        if (fill < 0.38 || aspect < 0.5 || aspect > 2.0) {
            return;
        }
        // Stores the component's first raster index with the blob, for the raster-order sort at
        // the end.
        scratch.accepted.push_back(
            {part.first, Blob{static_cast<double>(part.sumX) / static_cast<double>(area),
                              static_cast<double>(part.sumY) / static_cast<double>(area), area}});
    };
    for (long y = 0; y < h; ++y) {
        darkMaskRow(grey.data() + y * w, width, threshold, scratch.mask.data());
        scratch.current.clear();
        scratch.merged.clear();
        // Runs above are stored left to right, so this index only moves forward across the row.
        std::size_t first = 0;  // first run above that can still touch a run of this row
        int x = nextColumn(scratch.mask.data(), 0, width, true);
        while (x < width) {
            const int x0 = x;
            x = nextColumn(scratch.mask.data(), x0, width, false);
            const int x1 = x - 1;
            std::int32_t label = -1;
            // A run above that ends left of x0 − 1 cannot touch this run or any later one in the
            // row, since those lie further right.
            while (first < scratch.above.size() && scratch.above[first].x1 < x0 - 1) {
                ++first;
            }
            // Touching includes diagonal contact: a run above over [a, b] joins when a ≤ x1 + 1
            // and b ≥ x0 − 1.
            for (std::size_t k = first; k < scratch.above.size() && scratch.above[k].x0 <= x1 + 1;
                 ++k) {
                const std::int32_t other = find(scratch.above[k].label);
                if (label < 0) {
                    label = other;
                } else if (other != label) {
                    // The component whose first pixel comes earlier in raster order survives, so
                    // its `first` stays the component's first pixel. The other component's sums
                    // and bounds are folded into it.
                    const bool labelFirst = parts[label].first < parts[other].first;
                    const std::int32_t keep = labelFirst ? label : other;
                    const std::int32_t gone = labelFirst ? other : label;
                    parent[gone] = keep;
                    // The merged-away number cannot be reused yet, because runs of this row and of
                    // the row above may still carry it as a label. It is released only after
                    // labels are resolved at the row's end.
                    scratch.merged.push_back(gone);
                    Scratch::Part& into = parts[keep];
                    const Scratch::Part& from = parts[gone];
                    into.area += from.area;
                    into.sumX += from.sumX;
                    into.sumY += from.sumY;
                    into.minX = std::min(into.minX, from.minX);
                    into.maxX = std::max(into.maxX, from.maxX);
                    into.minY = std::min(into.minY, from.minY);
                    into.maxY = std::max(into.maxY, from.maxY);
                    label = keep;
                }
            }
            if (label < 0) {
                // A run that touches nothing above starts a component whose first pixel is raster
                // index y·w + x0. Its area and sums are added below, as for any run.
                const Scratch::Part fresh{y * w + x0,
                                          0,
                                          0,
                                          0,
                                          x0,
                                          x1,
                                          static_cast<std::int32_t>(y),
                                          static_cast<std::int32_t>(y),
                                          false};
                // Numbers of finished or merged-away components are reused before parts grows.
                if (scratch.unused.empty()) {
                    label = static_cast<std::int32_t>(parts.size());
                    parent.push_back(label);
                    parts.push_back(fresh);
                } else {
                    label = scratch.unused.back();
                    scratch.unused.pop_back();
                    parent[label] = label;
                    parts[label] = fresh;
                }
            }
            Scratch::Part& part = parts[label];
            const std::int64_t length = x1 - x0 + 1;
            part.area += length;
            // Adds x0 + … + x1 exactly, since (x0 + x1)·length is always even. Example: x0 = 3 and
            // x1 = 6 give 9·4/2 = 18 = 3 + 4 + 5 + 6.
            part.sumX += (static_cast<std::int64_t>(x0) + x1) * length / 2;
            part.sumY += static_cast<std::int64_t>(y) * length;
            part.minX = std::min(part.minX, x0);
            part.maxX = std::max(part.maxX, x1);
            // A maxY equal to the current row tells the check after the loop that the component
            // continued into this row.
            part.maxY = static_cast<std::int32_t>(y);
            scratch.current.push_back({x0, x1, label});
            // When the run reached the row end, x is already width and the search is skipped.
            x = x < width ? nextColumn(scratch.mask.data(), x, width, true) : width;
        }
        // Components of the row above that no run of this row reached are complete.
        for (const Scratch::Run& run : scratch.above) {
            const std::int32_t c = find(run.label);
            // Several runs above can share one component; the done flag stops it being finished
            // twice.
            if (parts[c].maxY != static_cast<std::int32_t>(y) && !parts[c].done) {
                finish(c);
            }
        }
        for (Scratch::Run& run : scratch.current) {
            // Labels are resolved to roots before merged numbers go to the free list, so no run in
            // the next row's `above` points at a reused number.
            run.label = find(run.label);
        }
        // Nothing refers to a merged-away number any more.
        for (const std::int32_t gone : scratch.merged) {
            parts[gone].done = true;
            scratch.unused.push_back(gone);
        }
        std::swap(scratch.above, scratch.current);
    }
    // Components still open after the last row are finished here. Their run labels are roots after
    // the final relabelling.
    for (const Scratch::Run& run : scratch.above) {
        if (!parts[run.label].done) {
            finish(run.label);
        }
    }
    // Sorts by first pixel, then applies a stable area sort, so ties stay in raster order.
    std::sort(scratch.accepted.begin(), scratch.accepted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Blob> blobs;
    blobs.reserve(scratch.accepted.size());
    for (const auto& entry : scratch.accepted) {
        blobs.push_back(entry.second);
    }
    std::stable_sort(blobs.begin(), blobs.end(),
                     [](const Blob& a, const Blob& b) { return a.area > b.area; });
    if (blobs.size() > 8) {
        blobs.resize(8);
    }
    return blobs;
}

// Runs markerCandidates at threshold, +25 and +50 (capped at 255, with duplicates dropped, so 240
// gives 240 and 255) and pools the results. A blob closer than 2 % of √(width·height) to a pooled
// one replaces it only when larger; otherwise it is added. When histogram is given, it must
// describe grey. Returns at most eight blobs, largest first.
std::vector<Blob> markerCandidatesRobust(std::span<const std::uint8_t> grey, int width, int height,
                                         int threshold, Scratch& scratch,
                                         const Histogram* histogram) {
    std::vector<int> thresholds;
    for (const int t : {threshold, std::min(threshold + 25, 255), std::min(threshold + 50, 255)}) {
        if (std::find(thresholds.begin(), thresholds.end(), t) == thresholds.end()) {
            thresholds.push_back(t);
        }
    }
    std::vector<Blob> merged;
    // For 640 × 480 this is 0.02·554.3 ≈ 11.1 pixels. Matching compares squared distances against
    // its square.
    const double mergeRadius =
        0.02 * std::sqrt(static_cast<double>(width) * static_cast<double>(height));
    const double limit = mergeRadius * mergeRadius;
    std::vector<Blob> found;
    int previous = -1;
    for (const int t : thresholds) {
        // When no pixel lies between the previous threshold and this one, the dark set and so the
        // blobs are the same as before: reuse them instead of searching again.
        bool same = previous >= 0 && histogram != nullptr;
        // Levels previous + 1 … t are exactly the grey values that become dark when moving to t,
        // so all of them empty means the same dark mask. With no histogram, or for the first
        // threshold where previous is −1, `same` is false and the search runs.
        for (int level = previous + 1; same && level <= t; ++level) {
            same = (*histogram)[level] == 0;
        }
        if (!same) {
            found = markerCandidates(grey, width, height, t, scratch);
        }
        previous = t;
        for (const Blob& b : found) {
            auto match = std::find_if(merged.begin(), merged.end(), [&](const Blob& m) {
                const double dx = m.x - b.x;
                const double dy = m.y - b.y;
                return dx * dx + dy * dy < limit;
            });
            if (match == merged.end()) {
                merged.push_back(b);
            } else if (b.area > match->area) {
                *match = b;
            }
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Blob& a, const Blob& b) { return a.area > b.area; });
    if (merged.size() > 8) {
        merged.resize(8);
    }
    return merged;
}

double dist(const Blob& a, const Blob& b) {
    return distXY({a.x, a.y}, {b.x, b.y});
}

double distXY(const Point& a, const Point& b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Scales the side lengths by the longest and sorts them ascending, giving a signature that ignores
// position, rotation, scale and point order. Example: sides 3, 4 and 5 give {0.6, 0.8, 1}.
// Coincident points give all zeros instead of dividing by zero.
std::array<double, 3> sortedSides(const Point& p0, const Point& p1, const Point& p2) {
    std::array<double, 3> sides = {distXY(p0, p1), distXY(p1, p2), distXY(p2, p0)};
    const double m = std::max({sides[0], sides[1], sides[2]});
    if (m == 0) {
        return {0, 0, 0};
    }
    for (double& side : sides) {
        side /= m;
    }
    std::sort(sides.begin(), sides.end());
    return sides;
}

// The code format's three marker positions as Points, used as the reference triangle.
std::array<Point, 3> codeMarkers() {
    const auto points = VisualCodeFormat::codeMarkerPoints();
    return {Point{points[0][0], points[0][1]}, Point{points[1][0], points[1][1]},
            Point{points[2][0], points[2][1]}};
}

// Scores every triple of distinct blobs by the summed absolute difference between its side
// signature and the reference markers' signature, then keeps the six lowest, with ties in
// enumeration order. Eight blobs give 56 triples. Blob order within each Triple follows the order
// in blobs and is not matched to particular markers.
std::vector<std::pair<double, Triple>> chooseTriples(const std::vector<Blob>& blobs) {
    const auto m = codeMarkers();
    const auto ref = sortedSides(m[0], m[1], m[2]);
    std::vector<std::pair<double, Triple>> records;
    const std::size_t n = blobs.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            for (std::size_t k = j + 1; k < n; ++k) {
                const auto s = sortedSides({blobs[i].x, blobs[i].y}, {blobs[j].x, blobs[j].y},
                                           {blobs[k].x, blobs[k].y});
                const double error =
                    std::fabs(s[0] - ref[0]) + std::fabs(s[1] - ref[1]) + std::fabs(s[2] - ref[2]);
                records.push_back({error, Triple{blobs[i], blobs[j], blobs[k]}});
            }
        }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (records.size() > 6) {
        records.resize(6);
    }
    return records;
}

// Returns the blob nearest to (x, y) at a distance strictly below maxDist. Any blob closer than
// 0.33·maxDist to an excluded blob is skipped, so blobs at or near an excluded one are not chosen.
// Among equal distances the earlier blob is kept; nullopt comes back when none qualifies.
std::optional<Blob> nearestBlob(const std::vector<Blob>& blobs, std::span<const Blob> exclude,
                                double x, double y, double maxDist) {
    double best = maxDist;
    std::optional<Blob> chosen;
    for (const Blob& blob : blobs) {
        bool admissible = true;
        for (const Blob& other : exclude) {
            if (dist(blob, other) < 0.33 * maxDist) {
                admissible = false;
                break;
            }
        }
        if (!admissible) {
            continue;
        }
        const double d = distXY({blob.x, blob.y}, {x, y});
        if (d < best) {
            best = d;
            chosen = blob;
        }
    }
    return chosen;
}

// Takes the centroid of the three blobs and a half-side of 1.14 times the farthest blob's distance
// from it. It then fills out with a contrast-boosted, kNormalizedSide-square grid sampled from
// that square region. It returns false, leaving out untouched, when the half-side is under 20
// pixels or is not a number. When histogram is given, it receives the counts of the boosted
// output.
bool normalizeFromMarkers(std::span<const std::uint8_t> grey, int width, int height,
                          const Triple& triple, std::vector<std::uint8_t>& out,
                          Histogram* histogram) {
    const double cx = (triple[0].x + triple[1].x + triple[2].x) / 3.0;
    const double cy = (triple[0].y + triple[1].y + triple[2].y) / 3.0;
    double far = 0;
    for (const Blob& b : triple) {
        far = std::max(far, distXY({b.x, b.y}, {cx, cy}));
    }
    const double o = 1.14 * far;
    if (!(o >= 20)) {
        return false;
    }
    // Side and corner are rounded to whole pixels before sampling, so the grid follows integer
    // bounds.
    const double side = static_cast<double>(safeRound(2 * o));
    const double left = static_cast<double>(safeRound(cx - o));
    const double top = static_cast<double>(safeRound(cy - o));
    constexpr int n = kNormalizedSide;
    int columns[n];
    for (int j = 0; j < n; ++j) {
        // Column j samples the centre of the j-th of n equal cells, rounded down; if side equals n
        // and left is whole, sx = left + j. Samples outside the image clamp to its edge pixels.
        const double sx = std::floor((j + 0.5) * side / n + left);
        columns[j] = static_cast<int>(std::clamp(sx, 0.0, static_cast<double>(width - 1)));
    }
    int rows[n];
    for (int i = 0; i < n; ++i) {
        const double syd = std::floor((i + 0.5) * side / n + top);
        rows[i] = static_cast<int>(std::clamp(syd, 0.0, static_cast<double>(height - 1)));
    }
    out.resize(static_cast<std::size_t>(n) * n);
    const BoostTable& boost = boostTable();
    // Four counters per level, taken in turn by column, so runs of equal pixels do not wait on
    // each other's increments.
    std::array<std::array<std::uint64_t, 256>, 4> counts{};
    for (int i = 0; i < n;) {
        // Output rows taken from the same source row are equal: build the first, copy the rest.
        int repeat = 1;
        // Source rows never decrease with i, so equal ones are consecutive. They occur when the
        // square is smaller than n pixels or runs past the top or bottom edge.
        while (i + repeat < n && rows[i + repeat] == rows[i]) {
            ++repeat;
        }
        const std::uint8_t* row = grey.data() + static_cast<std::size_t>(rows[i]) * width;
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(i) * n;
        for (int j = 0; j < n; ++j) {
            dst[j] = boost.value[row[columns[j]]];  // sampled and contrast-boosted in one pass
        }
        if (histogram != nullptr) {
            // The four-way step covers every column only because n is a multiple of 4.
            static_assert(n % 4 == 0);
            // Each counted row stands for `repeat` identical output rows, so weighting by it makes
            // the result equal to a histogram of all of out.
            const auto times = static_cast<std::uint64_t>(repeat);
            for (int j = 0; j < n; j += 4) {
                counts[0][dst[j]] += times;
                counts[1][dst[j + 1]] += times;
                counts[2][dst[j + 2]] += times;
                counts[3][dst[j + 3]] += times;
            }
        }
        for (int k = 1; k < repeat; ++k) {
            std::memcpy(dst + static_cast<std::size_t>(k) * n, dst, n);
        }
        i += repeat;
    }
    if (histogram != nullptr) {
        for (int v = 0; v < 256; ++v) {
            (*histogram)[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
        }
    }
    return true;
}

// Cofactor expansion along the first row.
double det3(const std::array<std::array<double, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Cramer's rule, with column k replaced by rhs. det is passed in so it is computed once per
// matrix, and it must be nonzero.
std::array<double, 3> solve3(const std::array<std::array<double, 3>, 3>& m,
                             const std::array<double, 3>& rhs, double det) {
    std::array<double, 3> result{};
    for (int k = 0; k < 3; ++k) {
        auto replaced = m;
        for (int r = 0; r < 3; ++r) {
            replaced[r][k] = rhs[r];
        }
        result[k] = det3(replaced) / det;
    }
    return result;
}

// Solves x' = a·u + b·v + c and y' = d·u + e·v + f through the three point pairs, with each row of
// m being (u, v, 1). Near-collinear source points make det smaller than 1e-9 in size and give
// nullopt, as does a non-finite det. Affine holds the x coefficients, then the y ones.
std::optional<Affine> solveAffine(const std::array<Point, 3>& src,
                                  const std::array<Point, 3>& dst) {
    const std::array<std::array<double, 3>, 3> m = {
        {{src[0][0], src[0][1], 1.0}, {src[1][0], src[1][1], 1.0}, {src[2][0], src[2][1], 1.0}}};
    const double det = det3(m);
    if (det == 0 || std::fabs(det) < 1e-9 || !std::isfinite(det)) {
        return std::nullopt;
    }
    const auto x = solve3(m, {dst[0][0], dst[1][0], dst[2][0]}, det);
    const auto y = solve3(m, {dst[0][1], dst[1][1], dst[2][1]}, det);
    return Affine{x[0], x[1], x[2], y[0], y[1], y[2]};
}

// Gauss–Jordan elimination with partial pivoting on copies of a and rhs. Afterwards a is diagonal,
// so each unknown is rhs[j] / a[j][j]. A pivot below 1e-12 in size, or NaN, means the system is
// treated as singular and gives nullopt.
std::optional<Homography> solveLinear(std::array<std::array<double, 8>, 8> a,
                                      std::array<double, 8> rhs) {
    for (int i = 0; i < 8; ++i) {
        int pivot = i;
        double largest = std::fabs(a[i][i]);
        for (int j = i + 1; j < 8; ++j) {
            if (std::fabs(a[j][i]) > largest) {
                largest = std::fabs(a[j][i]);
                pivot = j;
            }
        }
        // `!(x >= 1e-12)` is also true for a NaN pivot.
        if (!(largest >= 1e-12)) {
            return std::nullopt;
        }
        if (pivot != i) {
            std::swap(a[pivot], a[i]);
            std::swap(rhs[pivot], rhs[i]);
        }
        for (int j = 0; j < 8; ++j) {
            if (j == i) {
                continue;
            }
            const double factor = a[j][i] / a[i][i];
            if (factor == 0) {
                continue;
            }
            // Columns left of i are already zero in row i, so elimination starts at column i.
            for (int k = i; k < 8; ++k) {
                a[j][k] -= factor * a[i][k];
            }
            rhs[j] -= factor * rhs[i];
        }
    }
    Homography h{};
    for (int j = 0; j < 8; ++j) {
        h[j] = rhs[j] / a[j][j];
    }
    return h;
}

// Finds h0 … h7, with the ninth coefficient fixed at 1, such that x = (h0·u + h1·v + h2)/(h6·u +
// h7·v + 1) and y = (h3·u + h4·v + h5)/(the same denominator). Multiplying out the denominator
// gives two linear rows per point pair, so four pairs give the eight equations.
std::optional<Homography> solveHomography(const std::array<Point, 4>& src,
                                          const std::array<Point, 4>& dst) {
    std::array<std::array<double, 8>, 8> a{};
    std::array<double, 8> rhs{};
    for (int i = 0; i < 4; ++i) {
        const double u = src[i][0];
        const double v = src[i][1];
        const double x = dst[i][0];
        const double y = dst[i][1];
        a[2 * i] = {u, v, 1, 0, 0, 0, -u * x, -v * x};
        rhs[2 * i] = x;
        a[2 * i + 1] = {0, 0, 0, u, v, 1, -u * y, -v * y};
        rhs[2 * i + 1] = y;
    }
    return solveLinear(a, rhs);
}

// Applies the solved homography to (u, v). A denominator under 1e-9 in size returns (0, 0).
Point mapHomography(const Homography& h, double u, double v) {
    const double w = h[6] * u + h[7] * v + 1;
    if (w == 0 || std::fabs(w) < 1e-9) {
        return {0, 0};
    }
    return {(h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w};
}

// Keeps a pointer to grey without copying, so the buffer must outlive later row calls, and size_
// bounds the vector loads in row. Any threshold is accepted: below 0 nothing counts as dark, and
// at 255 or above every pixel does.
void DarkImage::reset(std::span<const std::uint8_t> grey, int width, int height, int threshold) {
    data_ = grey.data();
    width_ = width;
    height_ = height;
    size_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    threshold_ = threshold;
}

// Counts the pixels of row y in x0 … x1 that are at or below the threshold and sums their column
// indices. An empty span (x1 < x0) gives zeros.
DarkImage::Sums DarkImage::row(int y, int x0, int x1) const {
    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    const std::uint8_t* pixels = data_ + offset;
    std::uint32_t count = 0;
    std::uint32_t columns = 0;
    int x = x0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: the dark lanes' count and the sum of their distances from x0
    // (below 256 while the span is at most 256 wide, so the byte sums cannot overflow). Loads
    // may read past x1 (those lanes are masked off) but never past the image.
    if (threshold_ >= 0 && threshold_ <= 255 && x1 - x0 < 256) {
        static const std::uint8_t kLanes[32] = {
            0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold_));
        const __m128i one = _mm_set1_epi8(1);
        const __m128i zero = _mm_setzero_si128();
        // Lane l starts at offset l from x0 and grows by 16 per chunk, so each dark lane adds its
        // x − x0.
        __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes));
        const __m128i step = _mm_set1_epi8(16);
        __m128i counted = zero;
        __m128i distances = zero;
        for (; x <= x1; x += 16) {
            // Stops the vector loop before a load could pass the end of the image. The scalar loop
            // below then continues from x, with count and columns already holding the vector part.
            if (offset + static_cast<std::size_t>(x) + 16 > size_) {
                break;  // the last row's end: finish one pixel at a time
            }
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
            __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
            const int remaining = x1 - x + 1;
            if (remaining < 16) {
                // drop lanes remaining … 15: they meet the 0xFF (negative) entries of kLanes
                const __m128i drop = _mm_cmplt_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 16 - remaining)),
                    zero);
                // Example: remaining = 5 loads kLanes from index 11, so lanes 0 … 4 read 11 … 15
                // and stay. Lanes 5 … 15 read 0xFF, which compares below zero as a signed byte, so
                // they are dropped.
                dark = _mm_andnot_si128(drop, dark);
            }
            // Masking with 1 and with the offsets, then summing the bytes with sad, gives the
            // count and the distance sum in two 64-bit halves.
            counted = _mm_add_epi64(counted, _mm_sad_epu8(_mm_and_si128(dark, one), zero));
            distances = _mm_add_epi64(distances, _mm_sad_epu8(_mm_and_si128(dark, offsets), zero));
            offsets = _mm_add_epi8(offsets, step);
        }
        const std::uint32_t n =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(counted)) +
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(counted, counted)));
        const std::uint32_t d =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(distances)) +
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(distances, distances)));
        count = n;
        // Converts distances from x0 back to absolute columns: each of the n dark pixels adds x0.
        columns = n * static_cast<std::uint32_t>(x0) + d;
    }
#endif
    for (; x <= x1; ++x) {
        if (pixels[x] <= threshold_) {
            ++count;
            columns += static_cast<std::uint32_t>(x);
        }
    }
    return {count, columns};
}

namespace {

// Darkness score of the square of offsets −dotRadius … dotRadius around (cx, cy), clipped to the
// image: round(1000 · dark / pixels), or 0 when no pixel of it is inside.
void scoreAt(const DarkImage& dark, long cx, long cy, long dotRadius, int& score) {
    // Example: a dotRadius of 2 lying wholly inside covers 25 pixels, and 10 of them dark give
    // 400. A square partly outside is clipped, so its score counts only the pixels inside.
    const long w = dark.width();
    const long h = dark.height();
    const long x0 = std::max(0L, cx - dotRadius);
    const long x1 = std::min(w - 1, cx + dotRadius);
    const long y0 = std::max(0L, cy - dotRadius);
    const long y1 = std::min(h - 1, cy + dotRadius);
    if (x0 > x1 || y0 > y1) {
        score = 0;
        return;
    }
    std::uint64_t darkCount = 0;
    for (long y = y0; y <= y1; ++y) {
        darkCount +=
            dark.row(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1)).count;
    }
    const double total = static_cast<double>((x1 - x0 + 1) * (y1 - y0 + 1));
    score = static_cast<int>(roundHalfAway(1000.0 * static_cast<double>(darkCount) / total));
}

#if defined(__SSE2__)
// A fixed window shape (a disc or a square) as 16-pixel lane masks per row, and the sums of the
// dark pixels under it wherever it lies wholly inside the image: their count, the sum of their
// columns and the sum of their rows, both counted from the window's top-left corner.
class DarkWindow {
  public:
    // The disc of rows −radius … radius whose row dy keeps |dx| ≤ halfWidths[dy + radius].
    void disc(const long* halfWidths, long radius) { build(radius, halfWidths); }
    // The square of side 2·radius + 1.
    void square(long radius) { build(radius, nullptr); }
    // Whether the window fits the lane arithmetic (offsets below 256).
    bool usable() const { return usable_; }
    // Whether the window centred on (cx, cy) lies inside the image and its last load stays in it.
    bool fits(const DarkImage& dark, long cx, long cy) const {
        const long w = dark.width();
        const long h = dark.height();
        if (!usable_ || w >= (1L << 24) || cx - radius_ < 0 || cx + radius_ > w - 1 ||
            cy - radius_ < 0 || cy + radius_ > h - 1) {
            return false;
        }
        // The last row's final load reads 16·chunks_ bytes from the window's left edge, which can
        // run past its right edge. It must still end inside the width·height buffer.
        const std::uint64_t lastLoadEnd =
            static_cast<std::uint64_t>(cy + radius_) * static_cast<std::uint64_t>(w) +
            static_cast<std::uint64_t>(cx - radius_) + 16U * static_cast<std::uint64_t>(chunks_);
        return lastLoadEnd <= static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    }
    // Dark count, column offsets and row offsets (from the corner) under the window at (cx, cy).
    std::array<std::uint64_t, 3> sums(const DarkImage& dark, long cx, long cy,
                                      bool withOffsets) const {
        const __m128i limit = _mm_set1_epi8(static_cast<char>(dark.threshold()));
        const __m128i zero = _mm_setzero_si128();
        const std::ptrdiff_t stride = dark.width();
        const std::uint8_t* corner = dark.data() + (cy - radius_) * stride + (cx - radius_);
        __m128i counted = zero;
        __m128i columns = zero;
        __m128i rows = zero;
        const Mask* mask = masks_.data();
        for (int r = 0; r < rows_; ++r) {
            const std::uint8_t* p = corner + r * stride;
            const __m128i row = _mm_set1_epi8(static_cast<char>(r));
            for (int k = 0; k < chunks_; ++k, ++mask) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                const __m128i dark8 =
                    _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(mask->lanes)));
                // Dark lanes hold 0xFF, so each dark pixel adds 255 to the byte sum; the total is
                // divided by 255 at the end.
                counted = _mm_add_epi64(counted, _mm_sad_epu8(dark8, zero));  // 255 per pixel
                if (withOffsets) {
                    columns = _mm_add_epi64(columns,
                                            _mm_sad_epu8(_mm_and_si128(dark8, offsets_[k]), zero));
                    // Masking the broadcast row index adds r for each dark pixel; r stays at most
                    // 254.
                    rows = _mm_add_epi64(rows, _mm_sad_epu8(_mm_and_si128(dark8, row), zero));
                }
            }
        }
        const auto total = [](__m128i v) {
            return static_cast<std::uint64_t>(_mm_cvtsi128_si32(v)) +
                   static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
        };
        return {total(counted) / 255, total(columns), total(rows)};
    }

  private:
    void build(long radius, const long* halfWidths) {
        radius_ = radius;
        // The radius limit keeps rows_ at most 255, so column and row offsets fit in a byte and
        // chunks_ stays within the 16 entries of offsets_.
        usable_ = radius >= 0 && radius <= 127;
        if (!usable_) {
            return;
        }
        rows_ = static_cast<int>(2 * radius + 1);
        chunks_ = (rows_ + 15) / 16;
        masks_.resize(static_cast<std::size_t>(rows_) * chunks_);
        for (int r = 0; r < rows_; ++r) {
            const long half = halfWidths != nullptr ? halfWidths[r] : radius;
            for (int k = 0; k < chunks_; ++k) {
                Mask& mask = masks_[static_cast<std::size_t>(r) * chunks_ + k];
                for (int l = 0; l < 16; ++l) {
                    const long dx = 16L * k + l - radius;
                    // Lane l of chunk k is column 16k + l from the corner. Only lanes within the
                    // row's half-width of the centre are kept, so lanes past the window's right
                    // edge are masked out.
                    mask.lanes[l] = (dx >= -half && dx <= half) ? 0xFF : 0;
                }
            }
        }
        for (int k = 0; k < chunks_; ++k) {
            alignas(16) std::uint8_t lanes[16];
            for (int l = 0; l < 16; ++l) {
                lanes[l] = static_cast<std::uint8_t>(16 * k + l);
            }
            offsets_[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
        }
    }

    long radius_ = 0;      // half the window's side
    bool usable_ = false;  // radius at most 127
    int rows_ = 0;         // 2·radius + 1
    int chunks_ = 0;       // 16-pixel chunks per row
    // Sixteen lanes of 0x00 or 0xFF.
    struct Mask {
        alignas(16) std::uint8_t lanes[16];
    };
    std::vector<Mask> masks_;   // rows_ × chunks_ lane masks
    __m128i offsets_[16] = {};  // lane column offsets 16·k + l
};
#endif

}  // namespace

// For each centre, moves it to the rounded centroid of the dark pixels in the disc of radius
// searchRadius around it, provided at least two are dark. It then scores the square of half-side
// dotRadius around the moved centre as dark pixels per thousand. All scores share one otsuSplit
// threshold, and bit i is 1 when score i lies above it.
void sampleAtCentres(const DarkImage& dark, std::span<const std::array<long, 2>> centres,
                     long searchRadius, long dotRadius, std::vector<int>& scores,
                     std::vector<std::uint8_t>& bits) {
    const long w = dark.width();
    const long h = dark.height();
    // Half-widths of the refinement disc, dx² + dy² ≤ searchRadius², per row offset.
    long spans[2 * 64 + 1];
    std::vector<long> bigSpans;
    long* span = spans;
    // The stack array covers radii up to 64; larger radii use heap storage.
    if (searchRadius > 64) {
        bigSpans.resize(static_cast<std::size_t>(2 * searchRadius + 1));
        span = bigSpans.data();
    }
    for (long dy = -searchRadius; dy <= searchRadius; ++dy) {
        long s = 0;
        // Finds the largest s with s² + dy² ≤ searchRadius². Example for searchRadius 3: dy = 0
        // gives 3, dy = ±1 and ±2 give 2, and dy = ±3 gives 0.
        while ((s + 1) * (s + 1) + dy * dy <= searchRadius * searchRadius) {
            ++s;
        }
        span[dy + searchRadius] = s;
    }
    // The window path compares bytes against a broadcast threshold, so the threshold must be a
    // byte value.
    const bool darkInRange = dark.threshold() >= 0 && dark.threshold() <= 255;
#if defined(__SSE2__)
    // Windows wholly inside the image are summed with whole-window lane masks; the sums are the
    // same integers the row-by-row count below gives.
    DarkWindow disc;
    DarkWindow square;
    if (darkInRange) {
        disc.disc(span, searchRadius);
        square.square(dotRadius);
    }
#endif
    scores.resize(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        long cx = centres[i][0];
        long cy = centres[i][1];
        std::uint64_t n = 0;
        std::uint64_t sumX = 0;
        std::uint64_t sumY = 0;
#if defined(__SSE2__)
        if (darkInRange && disc.fits(dark, cx, cy)) {
            const auto sums = disc.sums(dark, cx, cy, true);
            n = sums[0];
            // Window sums are offsets from the corner (cx − searchRadius, cy − searchRadius).
            // Adding the corner times n turns them into absolute coordinate sums.
            sumX = static_cast<std::uint64_t>(cx - searchRadius) * n + sums[1];
            sumY = static_cast<std::uint64_t>(cy - searchRadius) * n + sums[2];
            // With fewer than two dark pixels, the centre stays where it was given.
            if (n >= 2) {
                cx = roundHalfAway(static_cast<double>(sumX) / static_cast<double>(n));
                cy = roundHalfAway(static_cast<double>(sumY) / static_cast<double>(n));
            }
            if (square.fits(dark, cx, cy)) {
                const std::uint64_t darkCount = square.sums(dark, cx, cy, false)[0];
                const long side = 2 * dotRadius + 1;
                const double total = static_cast<double>(side * side);
                scores[i] = static_cast<int>(
                    roundHalfAway(1000.0 * static_cast<double>(darkCount) / total));
                continue;
            }
            // The refined centre may push the square over an edge, where scoreAt clips it.
            scoreAt(dark, cx, cy, dotRadius, scores[i]);  // the square reaches an edge
            continue;
        }
#endif
        // Row-by-row path for windows that cross an edge, for out-of-range thresholds, and for
        // builds without SSE2. Rows and spans are clipped to the image.
        const long yFrom = std::max(0L, cy - searchRadius);
        const long yTo = std::min(h - 1, cy + searchRadius);
        for (long y = yFrom; y <= yTo; ++y) {
            const long s = span[y - cy + searchRadius];
            const long x0 = std::max(0L, cx - s);
            const long x1 = std::min(w - 1, cx + s);
            if (x0 > x1) {
                continue;
            }
            const DarkImage::Sums sums =
                dark.row(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1));
            n += sums.count;
            sumX += sums.columns;
            // Each dark pixel of row y adds y to the row sum.
            sumY += static_cast<std::uint64_t>(sums.count) * static_cast<std::uint64_t>(y);
        }
        if (n >= 2) {
            cx = roundHalfAway(static_cast<double>(sumX) / static_cast<double>(n));
            cy = roundHalfAway(static_cast<double>(sumY) / static_cast<double>(n));
        }
        scoreAt(dark, cx, cy, dotRadius, scores[i]);
    }
    const int split = otsuSplit(scores);
    bits.resize(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        // Scores equal to the split count as light.
        bits[i] = scores[i] > split ? 1 : 0;
    }
}

}  // namespace norrin::visual_code_stages
