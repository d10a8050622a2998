#include "norrin_visual_code/visual_code_sampler.h"

#include <algorithm>
#include <vector>

#include "norrin_visual_code/visual_code_binarizer.h"
#include "norrin_visual_code/visual_code_rounding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 versions are compiled alongside and chosen at run time (GCC and Clang on x86-64).
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CORVANE_SAMPLER_AVX2 1
#include <immintrin.h>
#endif

namespace norrin::visual_code_stages {

void DarkImage::reset(std::span<const std::uint8_t> grey, int width, int height, int threshold) {
    data_ = grey.data();
    width_ = width;
    height_ = height;
    size_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    threshold_ = threshold;
    // The darkest and lightest level of every block, a row of blocks at a time, then whether the
    // block holds a dark and a light pixel, summed over the blocks above and to the left.
    blockColumns_ = (width + kBlock - 1) / kBlock;
    blockRows_ = (height + kBlock - 1) / kBlock;
    const std::size_t stride = static_cast<std::size_t>(blockColumns_) + 1;
    withDark_.assign(stride * (static_cast<std::size_t>(blockRows_) + 1), 0);
    withLight_.assign(withDark_.size(), 0);
    columnMin_.resize(static_cast<std::size_t>(width));
    columnMax_.resize(static_cast<std::size_t>(width));
    std::vector<std::uint8_t>& columnMin = columnMin_;
    std::vector<std::uint8_t>& columnMax = columnMax_;
    for (int by = 0; by < blockRows_; ++by) {
        const int y0 = by * kBlock;
        const int y1 = std::min(height, y0 + kBlock);
        const std::uint8_t* first = data_ + static_cast<std::size_t>(y0) * width;
        std::copy(first, first + width, columnMin.begin());
        std::copy(first, first + width, columnMax.begin());
        for (int y = y0 + 1; y < y1; ++y) {
            const std::uint8_t* row = data_ + static_cast<std::size_t>(y) * width;
            int x = 0;
#if defined(__SSE2__)
            for (; x + 16 <= width; x += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                auto* lo = reinterpret_cast<__m128i*>(columnMin.data() + x);
                auto* hi = reinterpret_cast<__m128i*>(columnMax.data() + x);
                _mm_storeu_si128(lo, _mm_min_epu8(_mm_loadu_si128(lo), v));
                _mm_storeu_si128(hi, _mm_max_epu8(_mm_loadu_si128(hi), v));
            }
#endif
            for (; x < width; ++x) {
                columnMin[x] = std::min(columnMin[x], row[x]);
                columnMax[x] = std::max(columnMax[x], row[x]);
            }
        }
        std::uint32_t darkAcross = 0;
        std::uint32_t lightAcross = 0;
        const std::size_t above = static_cast<std::size_t>(by) * stride;
        const std::size_t here = above + stride;
        for (int bx = 0; bx < blockColumns_; ++bx) {
            const int x0 = bx * kBlock;
            const int x1 = std::min(width, x0 + kBlock);
            int darkest = 255;
            int lightest = 0;
            for (int x = x0; x < x1; ++x) {
                darkest = std::min<int>(darkest, columnMin[x]);
                lightest = std::max<int>(lightest, columnMax[x]);
            }
            darkAcross += darkest <= threshold ? 1U : 0U;
            lightAcross += lightest > threshold ? 1U : 0U;
            withDark_[here + bx + 1] = withDark_[above + bx + 1] + darkAcross;
            withLight_[here + bx + 1] = withLight_[above + bx + 1] + lightAcross;
        }
    }
}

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
        __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes));
        const __m128i step = _mm_set1_epi8(16);
        __m128i counted = zero;
        __m128i distances = zero;
        for (; x <= x1; x += 16) {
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
                dark = _mm_andnot_si128(drop, dark);
            }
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
    score = static_cast<int>(roundHalfAway(kScoreScale * static_cast<double>(darkCount) / total));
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
        const std::uint64_t lastLoadEnd =
            static_cast<std::uint64_t>(cy + radius_) * static_cast<std::uint64_t>(w) +
            static_cast<std::uint64_t>(cx - radius_) + loadWidth();
        return lastLoadEnd <= static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    }
    // Bytes each row's loads reach from the window's left edge.
    std::uint64_t loadWidth() const {
#if defined(CORVANE_SAMPLER_AVX2)
        if (wide_) {
            return 32U * static_cast<std::uint64_t>(wideChunks_);
        }
#endif
        return 16U * static_cast<std::uint64_t>(chunks_);
    }
    // Dark count, column offsets and row offsets (from the corner) under the window at (cx, cy).
    // The row offsets come from the running count: Σ r·c_r = (R − 1)·total − Σ_{k<R−1} (count
    // of rows 0 … k), so each row adds one vector instead of a product per chunk.
    std::array<std::uint64_t, 3> sums(const DarkImage& dark, long cx, long cy,
                                      bool withOffsets) const {
#if defined(CORVANE_SAMPLER_AVX2)
        if (wide_) {
            return sumsWide(dark, cx, cy, withOffsets);
        }
#endif
        const __m128i limit = _mm_set1_epi8(static_cast<char>(dark.threshold()));
        const __m128i zero = _mm_setzero_si128();
        const std::ptrdiff_t stride = dark.width();
        const std::uint8_t* corner = dark.data() + (cy - radius_) * stride + (cx - radius_);
        __m128i counted = zero;
        __m128i columns = zero;
        __m128i running = zero;
        for (int r = 0; r < rows_; ++r) {
            const std::uint8_t* p = corner + r * stride;
            const Mask* mask =
                masks_.data() + static_cast<std::size_t>(r) * chunks_ + firstChunk_[r];
            for (int k = firstChunk_[r]; k <= lastChunk_[r]; ++k, ++mask) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                const __m128i dark8 =
                    _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(mask->lanes)));
                counted = _mm_add_epi64(counted, _mm_sad_epu8(dark8, zero));  // 255 per pixel
                if (withOffsets) {
                    columns = _mm_add_epi64(columns,
                                            _mm_sad_epu8(_mm_and_si128(dark8, offsets_[k]), zero));
                }
            }
            if (withOffsets && r + 1 < rows_) {
                running = _mm_add_epi64(running, counted);
            }
        }
        const auto total = [](__m128i v) {
            return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
                   static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
        };
        const std::uint64_t n = total(counted) / 255;
        const std::uint64_t rowOffsets =
            withOffsets ? static_cast<std::uint64_t>(rows_ - 1) * n - total(running) / 255 : 0;
        return {n, total(columns), rowOffsets};
    }

#if defined(CORVANE_SAMPLER_AVX2)
    // The same sums 32 pixels at a time, for processors with AVX2.
    __attribute__((target("avx2"))) std::array<std::uint64_t, 3> sumsWide(const DarkImage& dark,
                                                                          long cx, long cy,
                                                                          bool withOffsets) const {
        const __m256i limit = _mm256_set1_epi8(static_cast<char>(dark.threshold()));
        const __m256i zero = _mm256_setzero_si256();
        const std::ptrdiff_t stride = dark.width();
        const std::uint8_t* corner = dark.data() + (cy - radius_) * stride + (cx - radius_);
        __m256i counted = zero;
        __m256i columns = zero;
        __m256i running = zero;
        for (int r = 0; r < rows_; ++r) {
            const std::uint8_t* p = corner + r * stride;
            const WideMask* mask =
                wideMasks_.data() + static_cast<std::size_t>(r) * wideChunks_ + firstWide_[r];
            for (int k = firstWide_[r]; k <= lastWide_[r]; ++k, ++mask) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
                const __m256i dark8 = _mm256_and_si256(
                    _mm256_cmpeq_epi8(_mm256_min_epu8(v, limit), v),
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(mask->lanes)));
                counted = _mm256_add_epi64(counted, _mm256_sad_epu8(dark8, zero));
                if (withOffsets) {
                    const __m256i offsets =
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(wideOffsets_[k].lanes));
                    columns = _mm256_add_epi64(
                        columns, _mm256_sad_epu8(_mm256_and_si256(dark8, offsets), zero));
                }
            }
            if (withOffsets && r + 1 < rows_) {
                running = _mm256_add_epi64(running, counted);
            }
        }
        alignas(32) std::uint64_t lanes[3][4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), counted);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), columns);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), running);
        std::uint64_t totals[3];
        for (int t = 0; t < 3; ++t) {
            totals[t] = lanes[t][0] + lanes[t][1] + lanes[t][2] + lanes[t][3];
        }
        const std::uint64_t n = totals[0] / 255;
        const std::uint64_t rowOffsets =
            withOffsets ? static_cast<std::uint64_t>(rows_ - 1) * n - totals[2] / 255 : 0;
        return {n, totals[1], rowOffsets};
    }
#endif

  private:
    void build(long radius, const long* halfWidths) {
        radius_ = radius;
        usable_ = radius >= 0 && radius <= 127;
        if (!usable_) {
            return;
        }
        rows_ = static_cast<int>(2 * radius + 1);
        chunks_ = (rows_ + 15) / 16;
        masks_.resize(static_cast<std::size_t>(rows_) * chunks_);
        firstChunk_.assign(static_cast<std::size_t>(rows_), 0);
        lastChunk_.assign(static_cast<std::size_t>(rows_), chunks_ - 1);
        for (int r = 0; r < rows_; ++r) {
            const long half = halfWidths != nullptr ? halfWidths[r] : radius;
            // Chunks whose lanes are all outside the row's span add nothing and are skipped.
            firstChunk_[r] = static_cast<int>((radius - half) / 16);
            lastChunk_[r] = static_cast<int>((radius + half) / 16);
            for (int k = 0; k < chunks_; ++k) {
                Mask& mask = masks_[static_cast<std::size_t>(r) * chunks_ + k];
                for (int l = 0; l < 16; ++l) {
                    const long dx = 16L * k + l - radius;
                    mask.lanes[l] = (dx >= -half && dx <= half) ? 0xFF : 0;
                }
            }
        }
#if defined(CORVANE_SAMPLER_AVX2)
        static const bool hasAvx2 = __builtin_cpu_supports("avx2");
        wide_ = hasAvx2;
        if (wide_) {
            wideChunks_ = (rows_ + 31) / 32;
            wideMasks_.assign(static_cast<std::size_t>(rows_) * wideChunks_, WideMask{});
            firstWide_.assign(static_cast<std::size_t>(rows_), 0);
            lastWide_.assign(static_cast<std::size_t>(rows_), 0);
            for (int r = 0; r < rows_; ++r) {
                const long half = halfWidths != nullptr ? halfWidths[r] : radius;
                firstWide_[r] = static_cast<int>((radius - half) / 32);
                lastWide_[r] = static_cast<int>((radius + half) / 32);
                for (int k = 0; k < wideChunks_; ++k) {
                    WideMask& mask = wideMasks_[static_cast<std::size_t>(r) * wideChunks_ + k];
                    for (int l = 0; l < 32; ++l) {
                        const long dx = 32L * k + l - radius;
                        mask.lanes[l] = (dx >= -half && dx <= half) ? 0xFF : 0;
                    }
                }
            }
            for (int k = 0; k < wideChunks_; ++k) {
                for (int l = 0; l < 32; ++l) {
                    wideOffsets_[k].lanes[l] = static_cast<std::uint8_t>(32 * k + l);
                }
            }
        }
#endif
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
    std::vector<Mask> masks_;  // rows_ × chunks_ lane masks
#if defined(CORVANE_SAMPLER_AVX2)
    // Thirty-two lanes of 0x00 or 0xFF, or of column offsets.
    struct WideMask {
        alignas(32) std::uint8_t lanes[32];
    };
    bool wide_ = false;                // the processor has AVX2: sums take 32 lanes at a time
    int wideChunks_ = 0;               // 32-pixel chunks per row
    std::vector<WideMask> wideMasks_;  // rows_ × wideChunks_ lane masks
    std::vector<int> firstWide_;       // per row, the first 32-lane chunk inside the span
    std::vector<int> lastWide_;        // per row, the last one
    WideMask wideOffsets_[8] = {};     // lane column offsets 32·k + l
#endif
    std::vector<int> firstChunk_;  // per row, the first chunk with a lane inside the span
    std::vector<int> lastChunk_;   // per row, the last such chunk
    __m128i offsets_[16] = {};     // lane column offsets 16·k + l
};
#endif

}  // namespace

bool sampleAtCentres(const DarkImage& dark, std::span<const std::array<long, 2>> centres,
                     long searchRadius, long dotRadius, std::vector<int>& scores,
                     std::vector<std::uint8_t>& bits, SlotLimits limits) {
    const long w = dark.width();
    const long h = dark.height();
    // Half-widths of the refinement disc, dx² + dy² ≤ searchRadius², per row offset.
    long spans[2 * 64 + 1];
    std::vector<long> bigSpans;
    long* span = spans;
    if (searchRadius > 64) {
        bigSpans.resize(static_cast<std::size_t>(2 * searchRadius + 1));
        span = bigSpans.data();
    }
    for (long dy = -searchRadius; dy <= searchRadius; ++dy) {
        long s = 0;
        while ((s + 1) * (s + 1) + dy * dy <= searchRadius * searchRadius) {
            ++s;
        }
        span[dy + searchRadius] = s;
    }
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
    // When the scoring square lies inside the disc (its corners too), a disc with no dark pixel
    // or only dark pixels leaves the centre where it was (the disc is symmetric) and settles the
    // score as well.
    const bool squareInDisc = 2 * dotRadius * dotRadius <= searchRadius * searchRadius;
    std::uint64_t discPixels = 0;
    for (long dy = -searchRadius; dy <= searchRadius; ++dy) {
        discPixels += static_cast<std::uint64_t>(2 * span[dy + searchRadius] + 1);
    }
    scores.resize(centres.size());
    // A square around the predicted centre that holds the whole refinement disc and the scoring
    // square: with no dark pixel in it the centre stays and scores 0; wholly dark (and inside
    // the image) the dark pixels' centroid is the centre itself and it scores 1000.
    const long reach = std::max(searchRadius, dotRadius);
    // The score of the slot whose dot is predicted at `centre`.
    const auto scoreOf = [&](const std::array<long, 2>& centre) -> int {
        long cx = centre[0];
        long cy = centre[1];
        const DarkImage::Square around = dark.square(cx, cy, reach);
        if (around != DarkImage::Square::mixed) {
            return around == DarkImage::Square::dark ? kScoreScale : 0;
        }
        std::uint64_t n = 0;
        std::uint64_t sumX = 0;
        std::uint64_t sumY = 0;
#if defined(__SSE2__)
        if (darkInRange && disc.fits(dark, cx, cy)) {
            const auto sums = disc.sums(dark, cx, cy, true);
            n = sums[0];
            if (squareInDisc && (n == 0 || n == discPixels)) {
                return n == 0 ? 0 : kScoreScale;
            }
            sumX = static_cast<std::uint64_t>(cx - searchRadius) * n + sums[1];
            sumY = static_cast<std::uint64_t>(cy - searchRadius) * n + sums[2];
            if (n >= 2) {
                cx = roundHalfAway(static_cast<double>(sumX) / static_cast<double>(n));
                cy = roundHalfAway(static_cast<double>(sumY) / static_cast<double>(n));
            }
            // The scoring square is often wholly light or dark once the centre has moved.
            const DarkImage::Square scored = dark.square(cx, cy, dotRadius);
            if (scored != DarkImage::Square::mixed) {
                return scored == DarkImage::Square::dark ? kScoreScale : 0;
            }
            if (square.fits(dark, cx, cy)) {
                const std::uint64_t darkCount = square.sums(dark, cx, cy, false)[0];
                const long side = 2 * dotRadius + 1;
                const double total = static_cast<double>(side * side);
                return static_cast<int>(
                    roundHalfAway(kScoreScale * static_cast<double>(darkCount) / total));
            }
            int score = 0;
            scoreAt(dark, cx, cy, dotRadius, score);  // the square reaches an edge
            return score;
        }
#endif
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
            sumY += static_cast<std::uint64_t>(sums.count) * static_cast<std::uint64_t>(y);
        }
        if (n >= 2) {
            cx = roundHalfAway(static_cast<double>(sumX) / static_cast<double>(n));
            cy = roundHalfAway(static_cast<double>(sumY) / static_cast<double>(n));
        }
        int score = 0;
        scoreAt(dark, cx, cy, dotRadius, score);
        return score;
    };
    std::size_t empty = 0;
    std::size_t solid = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        scores[i] = scoreOf(centres[i]);
        empty += scores[i] == 0 ? 1U : 0U;
        solid += scores[i] >= kScoreScale ? 1U : 0U;
        if (empty > limits.maxEmpty || solid > limits.maxSolid) {
            return false;  // no code's slots, whatever the rest score
        }
    }
    const int split = otsuSplit(scores);
    bits.resize(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        bits[i] = scores[i] > split ? 1 : 0;
    }
    return true;
}

}  // namespace norrin::visual_code_stages
