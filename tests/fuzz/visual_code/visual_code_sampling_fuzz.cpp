// The sampler and the geometric fits on arbitrary input: sampling a small grey image at arbitrary
// centres and radii gives the plain per-pixel scores; fits of arbitrary (also huge, tiny or
// degenerate) points and their use stay free of undefined behaviour. The first bytes choose sizes,
// threshold and radii, then come 16 centres and 8 fit points, then the picture.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "norrin_visual_code/visual_code_binarizer.h"
#include "norrin_visual_code/visual_code_geometry.h"
#include "norrin_visual_code/visual_code_sampler.h"

namespace stages = norrin::visual_code_stages;

namespace {

// Reference score computed the slow, obvious way. It takes the dark pixels (<= t) inside the
// search disc and moves the centre to their rounded mean. It then reports the dark share of the
// in-image pixels of the dot square in thousandths. Example: a 3×3 square fully inside the image
// with 6 dark pixels scores round(6000 / 9) = 667.
int plainScore(std::span<const std::uint8_t> grey, long w, long h, int t, long cx, long cy,
               long searchRadius, long dotRadius) {
    std::uint64_t n = 0, sumX = 0, sumY = 0;
    for (long y = cy - searchRadius; y <= cy + searchRadius; ++y) {
        for (long x = cx - searchRadius; x <= cx + searchRadius; ++x) {
            const long dx = x - cx, dy = y - cy;
            // The disc test comes first, and the image bounds are checked before grey is indexed,
            // so centres off the image are never read outside the buffer.
            if (dx * dx + dy * dy <= searchRadius * searchRadius && x >= 0 && y >= 0 && x < w &&
                y < h && grey[y * w + x] <= t) {
                ++n, sumX += x, sumY += y;
            }
        }
    }
    // Zero or one dark pixel leaves the centre where it was given.
    if (n >= 2) {
        cx = std::lround(static_cast<double>(sumX) / n);
        cy = std::lround(static_cast<double>(sumY) / n);
    }
    long inside = 0, dark = 0;
    for (long y = cy - dotRadius; y <= cy + dotRadius; ++y) {
        for (long x = cx - dotRadius; x <= cx + dotRadius; ++x) {
            if (x >= 0 && y >= 0 && x < w && y < h) {
                ++inside;
                dark += grey[y * w + x] <= t ? 1 : 0;
            }
        }
    }
    // A dot square lying wholly outside the image scores 0 instead of dividing by zero.
    return inside == 0 ? 0 : static_cast<int>(std::lround(1000.0 * dark / inside));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The header holds 5 setting bytes, 16 centres of 2 bytes each, and 16 four-byte values for 8
    // points: 5 + 32 + 64 = 101 bytes.
    constexpr std::size_t kHeader = 5 + 16 * 2 + 8 * 8;
    if (size < kHeader + 1) {
        return 0;
    }
    // threshold is the raw byte, so 255 makes every pixel dark and 0 leaves only pure black dark.
    const int w = 1 + data[0] % 64;
    const int threshold = data[1];
    const long searchRadius = 1 + data[2] % 24;
    const long dotRadius = 1 + data[3] % 12;
    std::vector<std::array<long, 2>> centres;
    for (int i = 0; i < 16; ++i) {
        // Subtracting 64 spreads the centres over −64 … 191, so many of them lie partly or wholly
        // off an image of at most 64 × 64.
        centres.push_back(
            {static_cast<long>(data[5 + 2 * i]) - 64, static_cast<long>(data[6 + 2 * i]) - 64});
    }
    std::array<double, 16> values{};
    for (int i = 0; i < 16; ++i) {
        std::int32_t raw;
        // memcpy reads the 4 bytes without an aligned access, in host byte order.
        std::memcpy(&raw, data + 37 + 4 * i, 4);
        // Bit 0 of data[4] picks 16.16 fixed point, raw / 65536. Otherwise raw is scaled by 2 to
        // the power (data[4] >> 1) − 64, which ranges over −64 … 63, to reach huge and tiny
        // values. Example: data[4] = 130 gives exponent 1, so the value is raw × 2.
        values[i] = (data[4] & 1) ? static_cast<double>(raw) / 65536.0
                                  : std::ldexp(static_cast<double>(raw), (data[4] >> 1) - 64);
    }
    const std::span<const std::uint8_t> grey(data + kHeader, size - kHeader);
    // If the picture bytes are shorter than one row, h is 0 and sampling is skipped, but the fits
    // below still run.
    const int h = static_cast<int>(std::min<std::size_t>(grey.size() / w, 64));
    if (h > 0) {
        stages::DarkImage dark;
        dark.reset(grey, w, h, threshold);
        std::vector<int> scores;
        std::vector<std::uint8_t> bits;
        stages::sampleAtCentres(dark, centres, searchRadius, dotRadius, scores, bits);
        std::size_t empty = 0;
        std::size_t solid = 0;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            if (scores[i] != plainScore(grey, w, h, threshold, centres[i][0], centres[i][1],
                                        searchRadius, dotRadius)) {
                __builtin_trap();
            }
            // The slots that score fully empty and fully dark are counted here, to predict whether
            // a limited run should finish.
            empty += scores[i] == 0 ? 1U : 0U;
            solid += scores[i] == 1000 ? 1U : 0U;
        }
        // A limited sampling finishes exactly when the whole one stays within the limits.
        stages::SlotLimits limits;
        // Both limits are 0 to 16. With 16 centres, a limit of 16 can never be exceeded.
        limits.maxEmpty = data[4] % 17;
        limits.maxSolid = data[3] % 17;
        std::vector<int> limitedScores;
        std::vector<std::uint8_t> limitedBits;
        const bool finished = stages::sampleAtCentres(dark, centres, searchRadius, dotRadius,
                                                      limitedScores, limitedBits, limits);
        // An unfinished run's outputs are not compared, because only a finished run must match the
        // full sampling exactly.
        if (finished != (empty <= limits.maxEmpty && solid <= limits.maxSolid) ||
            (finished && (limitedScores != scores || limitedBits != bits))) {
            __builtin_trap();
        }
    }
    const std::array<stages::Point, 3> src = {
        stages::Point{values[0], values[1]}, {values[2], values[3]}, {values[4], values[5]}};
    const std::array<stages::Point, 3> dst = {
        stages::Point{values[6], values[7]}, {values[8], values[9]}, {values[10], values[11]}};
    if (const auto a = stages::solveAffine(src, dst)) {
        // The six affine coefficients are padded with two zero perspective terms so the same
        // mapper handles them.
        static_cast<void>(stages::mapHomography(
            {(*a)[0], (*a)[1], (*a)[2], (*a)[3], (*a)[4], (*a)[5], 0, 0}, values[0], values[1]));
    }
    // The first three point pairs are shared with the affine fit, and the fourth pair comes from
    // values 12 to 15.
    const auto homography =
        stages::solveHomography({src[0], src[1], src[2], stages::Point{values[12], values[13]}},
                                {dst[0], dst[1], dst[2], stages::Point{values[14], values[15]}});
    if (homography) {
        const auto p = stages::mapHomography(*homography, values[0], values[1]);
        static_cast<void>(p);
    }
    return 0;
}
