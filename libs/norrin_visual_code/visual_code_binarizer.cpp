/*
 * Chooses grey and score thresholds with Otsu's method and packs rows of grey pixels into
 * dark-pixel bit masks. histogramOf counts levels, and otsu and otsuOfHistogram pick the level
 * that maximises the between-class variance. otsuSplit does the same over darkness scores and
 * bounds the result. darkMaskRow compares one row against a threshold into 64-bit words.
 */
#include "norrin_visual_code/visual_code_binarizer.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norrin::visual_code_stages {
namespace {

// Histogram-based Otsu over `bins` levels with the given start value.
int otsuHistogram(const std::vector<std::uint64_t>& histogram, int start) {
    double n = 0;
    double total = 0;
    for (std::size_t k = 0; k < histogram.size(); ++k) {
        n += static_cast<double>(histogram[k]);
        total += static_cast<double>(k) * static_cast<double>(histogram[k]);
    }
    // result keeps start when there is no split. With one occupied level, the first non-empty bin
    // holds every pixel and the loop breaks; an empty histogram never passes the first test.
    int result = start;
    double best = -1;
    double wB = 0;
    double sB = 0;
    for (std::size_t k = 0; k < histogram.size(); ++k) {
        wB += static_cast<double>(histogram[k]);
        if (wB == 0) {
            continue;
        }
        if (wB == n) {
            break;
        }
        sB += static_cast<double>(k) * static_cast<double>(histogram[k]);
        const double mB = sB / wB;
        const double mF = (total - sB) / (n - wB);
        // The between-class variance is left unscaled as wB·wF·(mB − mF)², with bins up to k as
        // the dark class. The strict > keeps the lowest k among ties.
        const double between = wB * (n - wB) * (mB - mF) * (mB - mF);
        if (between > best) {
            best = between;
            result = static_cast<int>(k);
        }
    }
    return result;
}

}  // namespace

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
    for (; i < grey.size(); ++i) {
        // The fewer than four leftover pixels go to the first counter, and all four counters are
        // summed below.
        ++partial[0][grey[i]];
    }
    Histogram histogram{};
    for (int v = 0; v < 256; ++v) {
        histogram[v] = static_cast<std::uint64_t>(partial[0][v]) + partial[1][v] + partial[2][v] +
                       partial[3][v];
    }
    return histogram;
}

int otsu(std::span<const std::uint8_t> grey) {
    return otsuOfHistogram(histogramOf(grey));
}

int otsuOfHistogram(const Histogram& histogram) {
    return otsuHistogram(std::vector<std::uint64_t>(histogram.begin(), histogram.end()),
                         kOtsuDefault);
}

int otsuSplit(std::span<const int> scores) {
    // The same sums and comparisons as otsuHistogram over 1001 bins, taken over the occupied
    // bins only: an empty bin adds nothing to the totals, and after the first occupied bin it
    // repeats the previous bin's between-class variance, which cannot beat the best so far.
    std::array<std::uint32_t, kScoreScale + 1> counts{};
    for (const int score : scores) {
        // Scores outside 0 … 1000 are counted at the nearest end.
        ++counts[static_cast<std::size_t>(std::clamp(score, 0, kScoreScale))];
    }
    std::array<std::int16_t, kScoreScale + 1> levels;
    int occupied = 0;
    double n = 0;
    double total = 0;
    for (int k = 0; k <= kScoreScale; ++k) {
        if (counts[k] != 0) {
            levels[occupied++] = static_cast<std::int16_t>(k);
            n += static_cast<double>(counts[k]);
            total += static_cast<double>(k) * static_cast<double>(counts[k]);
        }
    }
    int result = kSplitDefault;
    double best = -1;
    double wB = 0;
    double sB = 0;
    // Example: scores {100, 100, 900}. At k = 100, wB = 2, mB = 100 and mF = 900, so between =
    // 2·1·800² = 1,280,000 and the split is 100. At 900, wB = n and the loop ends.
    for (int i = 0; i < occupied; ++i) {
        const int k = levels[i];
        wB += static_cast<double>(counts[k]);
        if (wB == n) {
            break;
        }
        sB += static_cast<double>(k) * static_cast<double>(counts[k]);
        const double mB = sB / wB;
        const double mF = (total - sB) / (n - wB);
        const double between = wB * (n - wB) * (mB - mF) * (mB - mF);
        if (between > best) {
            best = between;
            result = k;
        }
    }
    // A single level or no scores leaves 120; any split is then held within 60 … 700.
    return std::clamp(result, kSplitMin, kSplitMax);
}

void darkMaskRow(const std::uint8_t* row, int width, int threshold, std::uint64_t* mask) {
    const int words = (width + 63) / 64;
    // Out-of-range thresholds need no comparison: below 0 no pixel is dark, and at 255 or above
    // every pixel is.
    if (threshold < 0 || threshold >= 255) {
        const std::uint64_t fill = threshold < 0 ? 0 : ~std::uint64_t{0};
        std::fill(mask, mask + words, fill);
        // Clears the bits past the width; for example, width 70 leaves 0x3F in mask[1]. A width
        // that is a multiple of 64 skips this, which also avoids a 64-bit shift.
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
            // For unsigned bytes, min(v, threshold) equals v exactly when v ≤ threshold. movemask
            // packs each 16-byte block into 16 bits, placed at 16·k.
            const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);  // v ≤ threshold
            bits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(dark)))
                    << (16 * k);
        }
        mask[x / 64] = bits;
    }
#endif
    // Handles the remaining pixels, including a partial last block, and sets bits only for columns
    // below the width.
    for (; x < width; x += 64) {
        const int end = std::min(width, x + 64);
        std::uint64_t bits = 0;
        for (int i = x; i < end; ++i) {
            bits |= static_cast<std::uint64_t>(row[i] <= threshold ? 1 : 0) << (i - x);
        }
        mask[x / 64] = bits;
    }
}

}  // namespace norrin::visual_code_stages
