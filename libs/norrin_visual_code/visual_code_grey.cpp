#include "norrin_visual_code/visual_code_grey.h"

#include <algorithm>
#include <cstring>

#include "norrin_visual_code/visual_code_rounding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// An AVX2 version of the grey conversion is compiled alongside and chosen at run time (GCC and
// Clang on x86-64).
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CORVANE_GREY_AVX2 1
#include <immintrin.h>
#endif

namespace norrin::visual_code_stages {
namespace {

// Products of each channel value with its luminance weight, exactly as the formula forms them.
struct GrayTables {
    double red[256];
    double green[256];
    double blue[256];
    std::uint8_t neutral[256];      // the grey of (v, v, v), by the same formula
    bool neutralKeepsValue = true;  // neutral[v] == v for every v: grey pixels copy as they are
    GrayTables();
};

const GrayTables& grayTables() {
    static const GrayTables tables;
    return tables;
}

// round() for a non-negative value below 2^31, half away from zero, without a library call.
inline int roundNonNegative(double v) {
    const int whole = static_cast<int>(v);
    return whole + (v - whole >= 0.5 ? 1 : 0);
}

inline std::uint8_t grayOfChannels(const GrayTables& t, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
    const int value = roundNonNegative(t.red[r] + t.green[g] + t.blue[b]);
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

GrayTables::GrayTables() {
    for (int v = 0; v < 256; ++v) {
        red[v] = kRedWeight * v;
        green[v] = kGreenWeight * v;
        blue[v] = kBlueWeight * v;
    }
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        neutral[v] = grayOfChannels(*this, c, c, c);
        neutralKeepsValue = neutralKeepsValue && neutral[v] == c;
    }
}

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

}  // namespace

std::uint8_t grayOf(int red, int green, int blue) {
    const GrayTables& t = grayTables();
    const std::uint8_t pixel[3] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                   static_cast<std::uint8_t>(blue)};
    return grayFromTables(t, pixel, 0, 1, 2);
}

std::vector<std::uint8_t> toGray8(const VisualCodeImageView& image) {
    std::vector<std::uint8_t> out;
    grayCropScaled(image, 0, 0, image.width, image.height, image.width, image.height, out);
    return out;
}

namespace {

#if defined(CORVANE_GREY_AVX2)
// Eight four-byte pixels at a time, with the same exact integer sums, single-precision quotient
// and exact-half check as grayRow's four-at-a-time loop; returns the first column not done.
__attribute__((target("avx2"))) int grayRowAvx2(const GrayTables& t, const std::uint8_t* row,
                                                int width, int ro, int go, int bo,
                                                std::uint8_t* dst) {
    alignas(32) std::int16_t weights[16] = {};
    for (const int half : {0, 4, 8, 12}) {
        weights[half + ro] = 299;
        weights[half + go] = 587;
        weights[half + bo] = 114;
    }
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(weights));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(500);
    const __m256i thousand = _mm256_set1_epi32(1000);
    const __m256 milli = _mm256_set1_ps(0.001f);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x));
        // Per 128-bit lane: pixels 0, 1 (low) and 2, 3 (high) of that lane's four; the pair sums
        // come out in pixel order.
        const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), w);
        const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), w);
        const __m256i sum = _mm256_hadd_epi32(low, high);
        const __m256i shifted = _mm256_add_epi32(sum, half);  // S + 500, below 2^24
        const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(shifted), milli));
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q, q), zero);
        const auto first = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(packed));
        const auto second =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
        std::memcpy(dst + x, &first, 4);
        std::memcpy(dst + x + 4, &second, 4);
        const int halves = _mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(shifted, _mm256_madd_epi16(q, thousand))));
        if (halves != 0) {
            for (int k = 0; k < 8; ++k) {
                if ((halves >> k) & 1) {
                    dst[x + k] = grayFromTables(t, row + (x + k) * 4, ro, go, bo);
                }
            }
        }
    }
    return x;
}
#endif

// One row of `width` pixels starting at `row`, in grey.
void grayRow(const GrayTables& t, const VisualCodeImageView& image, const std::uint8_t* row,
             int width, std::uint8_t* dst) {
    const int ps = image.pixelStride;
    const int ro = image.redOffset;
    const int go = image.greenOffset;
    const int bo = image.blueOffset;
    if (ps == 1 && ro == 0 && go == 0 && bo == 0) {  // a grey image: each byte is its own grey
        if (t.neutralKeepsValue) {
            std::memcpy(dst, row, static_cast<std::size_t>(width));
        } else {
            for (int x = 0; x < width; ++x) {
                dst[x] = t.neutral[row[x]];
            }
        }
        return;
    }
    int x = 0;
#if defined(__SSE2__)
    // Four-byte pixels, four at a time, in exact integers: with S = 299·R + 587·G + 114·B the
    // grey value is round(S / 1000), and the floating-point sum of the tables lies within 1e-12
    // of S / 1000. Unless S / 1000 ends in exactly .5, that sum rounds to floor((S + 500) / 1000)
    // (the nearest half is 0.001 away); the exact halves take the tables' own rounding.
    const bool fourBytes = ps == 4 && ro >= 0 && ro < 4 && go >= 0 && go < 4 && bo >= 0 && bo < 4 &&
                           ro != go && go != bo && ro != bo;
    if (fourBytes) {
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
#if defined(CORVANE_GREY_AVX2)
        static const bool hasAvx2 = __builtin_cpu_supports("avx2");
        if (hasAvx2) {
            x = grayRowAvx2(t, row, width, ro, go, bo, dst);
        }
#endif
        for (; x + 4 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
            const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w));
            const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w));
            const __m128i sum =
                _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                              _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
            const __m128i shifted = _mm_add_epi32(sum, half);  // S + 500, below 2^24
            const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(shifted), milli));
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), zero);
            const auto value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
            std::memcpy(dst + x, &value, 4);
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
    for (; x < width; ++x) {
        dst[x] = grayFromTables(t, row + x * ps, ro, go, bo);
    }
}

}  // namespace

bool isPackedGrey(const VisualCodeImageView& image) {
    return image.pixelStride == 1 && image.redOffset == 0 && image.greenOffset == 0 &&
           image.blueOffset == 0 && image.rowStride == image.width &&
           grayTables().neutralKeepsValue;
}

void grayInto(const VisualCodeImageView& image, int left, int top, int width, int height,
              std::uint8_t* out, std::ptrdiff_t outStride) {
    const GrayTables& t = grayTables();
    for (int y = 0; y < height; ++y) {
        grayRow(t, image, image.data + (top + y) * image.rowStride + left * image.pixelStride,
                width, out + y * outStride);
    }
}

namespace {

// The area-average box reduction of a width × height grey image, whose row y `rowAt(y, line)`
// returns (it may fill `line`, width bytes, and return it), to outWidth × outHeight: output
// column ox covers source columns [ox·width/outWidth, (ox+1)·width/outWidth), and likewise for
// rows; each output is round-half-up(sum / pixels), or 255 for an empty box.
#if defined(CORVANE_GREY_AVX2)
// Box averages of one output row from the running column sums, eight at a time: with
// n = rows · box width ≤ kNarrowQuotient and rounded = sum + n / 2 < 256·n, the multiplier
// small = 2^23 / n + e (0 < e ≤ 1) keeps rounded · small below 2^32, and its error
// rounded · e / 2^23 < 256·n / 2^23 ≤ 1 / n leaves floor(rounded · small / 2^23) the exact
// quotient. Returns the first output column not done.
constexpr std::uint32_t kNarrowQuotient = 181;  // largest n with 256·n² ≤ 2^23
__attribute__((target("avx2"))) int boxQuotientsAvx2(const std::uint32_t* prefix,
                                                     const int* firstColumn,
                                                     const std::uint32_t* half,
                                                     const std::uint32_t* small, int outWidth,
                                                     std::uint8_t* dst) {
    int ox = 0;
    for (; ox + 8 <= outWidth; ox += 8) {
        const __m256i begin =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstColumn + ox));
        const __m256i end =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstColumn + ox + 1));
        const auto* base = reinterpret_cast<const int*>(prefix);
        const __m256i sum = _mm256_sub_epi32(_mm256_i32gather_epi32(base, end, 4),
                                             _mm256_i32gather_epi32(base, begin, 4));
        const __m256i rounded =
            _mm256_add_epi32(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half + ox)));
        const __m256i q = _mm256_srli_epi32(
            _mm256_mullo_epi32(rounded,
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(small + ox))),
            23);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q, q), q);
        const auto first = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(packed));
        const auto second =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
        std::memcpy(dst + ox, &first, 4);
        std::memcpy(dst + ox + 4, &second, 4);
    }
    return ox;
}
#endif

template <typename RowAt>
void boxReduce(RowAt rowAt, int width, int height, int outWidth, int outHeight,
               std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(outWidth) * outHeight);
    std::vector<int> firstColumn(static_cast<std::size_t>(outWidth) + 1);
    for (int ox = 0; ox <= outWidth; ++ox) {
        firstColumn[ox] = static_cast<int>(static_cast<long>(ox) * width / outWidth);
    }
    // Box widths; the quick path needs every box non-empty.
    std::vector<std::uint32_t> boxWidth(static_cast<std::size_t>(outWidth));
    std::uint32_t widest = 0;
    bool fast = true;
    for (int ox = 0; ox < outWidth; ++ox) {
        boxWidth[ox] = static_cast<std::uint32_t>(firstColumn[ox + 1] - firstColumn[ox]);
        widest = std::max(widest, boxWidth[ox]);
        fast = fast && boxWidth[ox] > 0;
    }
    std::vector<std::uint32_t> prefix(static_cast<std::size_t>(width) + 1);
    // The rounding halves and multipliers of each output column for one box height.
    struct QuotientRow {
        std::uint32_t rows = 0;            // box height (0: not filled yet)
        std::vector<std::uint32_t> half;   // n / 2, n = rows · box width
        std::vector<std::uint64_t> magic;  // 2^40 / n + 1
        std::vector<std::uint32_t> small;  // 2^23 / n + 1, when every n allows it
        bool narrow = false;               // every n is at most kNarrowQuotient
    };
    std::array<QuotientRow, 2> quotients;
    unsigned nextQuotient = 0;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width));
    std::vector<std::uint32_t> columnSums(static_cast<std::size_t>(width) + 16);
    // Rows per box: up to 257 rows of bytes sum within 16 bits, half the traffic of 32.
    const long tallest = (static_cast<long>(height) + outHeight - 1) / outHeight + 1;
    const bool narrowSums = tallest * 255 < 65536;
    std::vector<std::uint16_t> narrow(narrowSums ? static_cast<std::size_t>(width) + 16 : 0);
    for (int oy = 0; oy < outHeight; ++oy) {
        const long y0 = static_cast<long>(oy) * height / outHeight;
        const long y1 = static_cast<long>(oy + 1) * height / outHeight;
        if (narrowSums && y1 > y0) {
            // The first row is stored, the others added.
            for (long y = y0; y < y1; ++y) {
                const std::uint8_t* row = rowAt(y, line.data());
                int x = 0;
#if defined(__SSE2__)
                const __m128i zero = _mm_setzero_si128();
                auto* sums = reinterpret_cast<__m128i*>(narrow.data());
                for (; x + 16 <= width; x += 16, sums += 2) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                    __m128i low = _mm_unpacklo_epi8(v, zero);
                    __m128i high = _mm_unpackhi_epi8(v, zero);
                    if (y != y0) {
                        low = _mm_add_epi16(low, _mm_loadu_si128(sums));
                        high = _mm_add_epi16(high, _mm_loadu_si128(sums + 1));
                    }
                    _mm_storeu_si128(sums, low);
                    _mm_storeu_si128(sums + 1, high);
                }
#endif
                for (; x < width; ++x) {
                    narrow[x] = static_cast<std::uint16_t>((y != y0 ? narrow[x] : 0) + row[x]);
                }
            }
        }
        const bool summedNarrow = narrowSums && y1 > y0;
        if (!summedNarrow) {
            std::fill(columnSums.begin(), columnSums.end(), 0U);
            for (long y = y0; y < y1; ++y) {
                const std::uint8_t* row = rowAt(y, line.data());
                for (int x = 0; x < width; ++x) {
                    columnSums[x] += row[x];
                }
            }
        }
        const auto rows = static_cast<std::uint32_t>(y1 - y0);
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(oy) * outWidth;
        if (fast && rows > 0 && rows * widest < 65536) {
            // Box sums as differences of running column sums (prefix[x] sums the columns before
            // x), and the quotients by multiplication: with rounded ≤ 256·n and
            // magic = 2^40 / n + e (0 < e ≤ 1), floor(rounded · magic / 2^40) is the exact
            // quotient while n < 2^16.
            prefix[0] = 0;
            int x = 0;
            if (summedNarrow) {
#if defined(__SSE2__)
                // Eight columns at a time: running sums within four lanes by two shifted adds,
                // then the total so far added to all four.
                const __m128i zero = _mm_setzero_si128();
                __m128i carry = zero;
                for (; x + 8 <= width; x += 8) {
                    const __m128i v =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(narrow.data() + x));
                    __m128i low = _mm_unpacklo_epi16(v, zero);
                    __m128i high = _mm_unpackhi_epi16(v, zero);
                    low = _mm_add_epi32(low, _mm_slli_si128(low, 4));
                    high = _mm_add_epi32(high, _mm_slli_si128(high, 4));
                    low = _mm_add_epi32(low, _mm_slli_si128(low, 8));
                    high = _mm_add_epi32(high, _mm_slli_si128(high, 8));
                    low = _mm_add_epi32(low, carry);
                    carry = _mm_shuffle_epi32(low, _MM_SHUFFLE(3, 3, 3, 3));
                    high = _mm_add_epi32(high, carry);
                    carry = _mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 3, 3));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(prefix.data() + x + 1), low);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(prefix.data() + x + 5), high);
                }
#endif
                for (; x < width; ++x) {
                    prefix[x + 1] = prefix[x] + narrow[x];
                }
            } else {
                for (; x < width; ++x) {
                    prefix[x + 1] = prefix[x] + columnSums[x];
                }
            }
            // Halves and multipliers per output column for this box height (at most two box
            // heights occur, so they are kept).
            QuotientRow& q = quotients[0].rows == rows   ? quotients[0]
                             : quotients[1].rows == rows ? quotients[1]
                                                         : quotients[nextQuotient++ % 2];
            if (q.rows != rows) {
                q.rows = rows;
                q.half.resize(static_cast<std::size_t>(outWidth));
                q.magic.resize(static_cast<std::size_t>(outWidth));
                q.small.resize(static_cast<std::size_t>(outWidth));
                q.narrow = true;
                for (int ox = 0; ox < outWidth; ++ox) {
                    const std::uint32_t n = rows * boxWidth[ox];
                    q.half[ox] = n / 2;
                    q.magic[ox] = (std::uint64_t{1} << 40) / n + 1;
#if defined(CORVANE_GREY_AVX2)
                    q.narrow = q.narrow && n <= kNarrowQuotient;
                    q.small[ox] = (std::uint32_t{1} << 23) / n + 1;
#endif
                }
            }
            int ox = 0;
#if defined(CORVANE_GREY_AVX2)
            static const bool hasAvx2 = __builtin_cpu_supports("avx2");
            if (hasAvx2 && q.narrow) {
                ox = boxQuotientsAvx2(prefix.data(), firstColumn.data(), q.half.data(),
                                      q.small.data(), outWidth, dst);
            }
#endif
            std::uint32_t before = prefix[firstColumn[ox]];
            for (; ox < outWidth; ++ox) {
                const std::uint32_t end = prefix[firstColumn[ox + 1]];
                const std::uint32_t sum = end - before;
                before = end;
                dst[ox] = static_cast<std::uint8_t>(((sum + q.half[ox]) * q.magic[ox]) >> 40);
            }
            continue;
        }
        for (int ox = 0; ox < outWidth; ++ox) {
            std::uint32_t sum = 0;
            for (int x = firstColumn[ox]; x < firstColumn[ox + 1]; ++x) {
                sum += summedNarrow ? narrow[x] : columnSums[x];
            }
            const std::uint32_t n = rows * boxWidth[ox];
            dst[ox] = static_cast<std::uint8_t>(n == 0 ? 255 : (sum + n / 2) / n);
        }
    }
}

}  // namespace

void grayCropScaled(const VisualCodeImageView& image, int left, int top, int width, int height,
                    int outWidth, int outHeight, std::vector<std::uint8_t>& out) {
    const GrayTables& t = grayTables();
    if (outWidth == width && outHeight == height) {
        out.resize(static_cast<std::size_t>(outWidth) * outHeight);
        grayInto(image, left, top, width, height, out.data(), width);
        return;
    }
    boxReduce(
        [&](long y, std::uint8_t* line) {
            grayRow(t, image, image.data + (top + y) * image.rowStride + left * image.pixelStride,
                    width, line);
            return static_cast<const std::uint8_t*>(line);
        },
        width, height, outWidth, outHeight, out);
}

void greyCropScaled(const std::uint8_t* grey, std::ptrdiff_t stride, int width, int height,
                    int outWidth, int outHeight, std::vector<std::uint8_t>& out) {
    if (outWidth == width && outHeight == height) {
        out.resize(static_cast<std::size_t>(outWidth) * outHeight);
        for (int y = 0; y < height; ++y) {
            std::memcpy(out.data() + static_cast<std::size_t>(y) * width, grey + y * stride,
                        static_cast<std::size_t>(width));
        }
        return;
    }
    boxReduce([&](long y, std::uint8_t*) { return grey + y * stride; }, width, height, outWidth,
              outHeight, out);
}

void rotateQuarter(std::span<const std::uint8_t> grey, int width, int height, int quarter,
                   std::vector<std::uint8_t>& out, int& outWidth, int& outHeight) {
    quarter &= 3;
    out.resize(static_cast<std::size_t>(width) * height);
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
                const std::size_t column = h - 1 - y;
                for (std::size_t x = 0; x < w; ++x) {
                    out[x * h + column] = src[x];
                }
            }
            break;
        case 2:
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

const BoostTable& contrastBoostTable() {
    static const BoostTable table = [] {
        BoostTable levels{};
        for (int v = 0; v < 256; ++v) {
            levels[v] = static_cast<std::uint8_t>(
                clampByte(roundHalfAway((v - kBoostPivot) * kBoostGain + kBoostPivot)));
        }
        return levels;
    }();
    return table;
}

void contrastBoost(std::span<std::uint8_t> grey) {
    const BoostTable& table = contrastBoostTable();
    for (std::uint8_t& v : grey) {
        v = table[v];
    }
}

void flattenLight(std::span<std::uint8_t> grey, int width, int height, int block) {
    if (width <= 0 || height <= 0 || block <= 0) {
        return;
    }
    const int columns = (width + block - 1) / block;
    const int rows = (height + block - 1) / block;
    std::vector<std::uint8_t> brightest(static_cast<std::size_t>(columns) * rows, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = grey.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* cells = brightest.data() + static_cast<std::size_t>(y / block) * columns;
        for (int bx = 0; bx < columns; ++bx) {
            const int end = std::min(width, (bx + 1) * block);
            std::uint8_t level = cells[bx];
            for (int x = bx * block; x < end; ++x) {
                level = std::max(level, row[x]);
            }
            cells[bx] = level;
        }
    }
    // Each block takes the brightest of its neighbours too, so a block filled by ink (a marker,
    // a dense patch of dots) still finds the paper beside it.
    std::vector<float> paper(brightest.size());
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            int level = 0;
            for (int ny = std::max(0, by - 1); ny <= std::min(rows - 1, by + 1); ++ny) {
                for (int nx = std::max(0, bx - 1); nx <= std::min(columns - 1, bx + 1); ++nx) {
                    level = std::max<int>(level,
                                          brightest[static_cast<std::size_t>(ny) * columns + nx]);
                }
            }
            paper[static_cast<std::size_t>(by) * columns + bx] =
                255.0f / static_cast<float>(std::max(level, kDarkestPaper));
        }
    }
    // The gain between block centres is interpolated bilinearly, so no block edge shows. The
    // horizontal weights depend on the column only and are worked out once per column.
    std::vector<int> left(static_cast<std::size_t>(width));
    std::vector<int> right(static_cast<std::size_t>(width));
    std::vector<float> keep(static_cast<std::size_t>(width));
    std::vector<float> take(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float fx =
            std::clamp((static_cast<float>(x) + 0.5f) / static_cast<float>(block) - 0.5f, 0.0f,
                       static_cast<float>(columns - 1));
        left[x] = static_cast<int>(fx);
        right[x] = std::min(columns - 1, left[x] + 1);
        take[x] = fx - static_cast<float>(left[x]);
        keep[x] = 1.0f - take[x];
    }
    std::vector<float> gains(static_cast<std::size_t>(columns));
    // Columns with the same pair of neighbouring blocks form one stretch (left and right only
    // grow with x), which takes its two block gains once.
    struct Stretch {
        int begin;  // first column
        int end;    // one past the last column
        int left;   // the block columns whose gains mix
        int right;
    };
    std::vector<Stretch> stretches;
    for (int x = 0; x < width; ++x) {
        if (stretches.empty() || stretches.back().left != left[x] ||
            stretches.back().right != right[x]) {
            stretches.push_back({x, x + 1, left[x], right[x]});
        } else {
            stretches.back().end = x + 1;
        }
    }
    for (int y = 0; y < height; ++y) {
        const float fy =
            std::clamp((static_cast<float>(y) + 0.5f) / static_cast<float>(block) - 0.5f, 0.0f,
                       static_cast<float>(rows - 1));
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(rows - 1, y0 + 1);
        const float wy = fy - static_cast<float>(y0);
        for (int bx = 0; bx < columns; ++bx) {
            gains[bx] = paper[static_cast<std::size_t>(y0) * columns + bx] * (1.0f - wy) +
                        paper[static_cast<std::size_t>(y1) * columns + bx] * wy;
        }
        std::uint8_t* row = grey.data() + static_cast<std::size_t>(y) * width;
        for (const Stretch& stretch : stretches) {
            const float leftGain = gains[stretch.left];
            const float rightGain = gains[stretch.right];
            int x = stretch.begin;
#if defined(__SSE2__)
            // Four pixels at a time with the same single-precision products, sums and
            // truncation as below (no fused multiply-add: SSE2 has none).
            const __m128 gl = _mm_set1_ps(leftGain);
            const __m128 gr = _mm_set1_ps(rightGain);
            const __m128 half = _mm_set1_ps(0.5f);
            const __m128 top = _mm_set1_ps(255.0f);
            const __m128i zero = _mm_setzero_si128();
            for (; x + 4 <= stretch.end; x += 4) {
                const __m128 gain = _mm_add_ps(_mm_mul_ps(gl, _mm_loadu_ps(keep.data() + x)),
                                               _mm_mul_ps(gr, _mm_loadu_ps(take.data() + x)));
                std::uint32_t packed = 0;
                std::memcpy(&packed, row + x, 4);
                const __m128i wide = _mm_unpacklo_epi16(
                    _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(packed)), zero), zero);
                const __m128 value =
                    _mm_min_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(wide), gain), half), top);
                const __m128i whole = _mm_cvttps_epi32(value);
                const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), zero);
                packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
                std::memcpy(row + x, &packed, 4);
            }
#endif
            for (; x < stretch.end; ++x) {
                const float gain = leftGain * keep[x] + rightGain * take[x];
                row[x] = static_cast<std::uint8_t>(
                    std::min(255.0f, static_cast<float>(row[x]) * gain + 0.5f));
            }
        }
    }
}

}  // namespace norrin::visual_code_stages
