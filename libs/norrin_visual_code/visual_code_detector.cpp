/*
 * Finds a circular code's three markers among the detected blobs and re-crops the picture around
 * them. Every unordered triple of blob centres is scored by how far its side lengths, divided by
 * the longest and sorted, differ from those of the code-marker triangle. The best-scoring triples
 * are kept, and choosePlausibleTriples also requires the blob areas to fit the triangle's size.
 * nearestBlob looks for a further marker near a predicted point while skipping blobs already
 * taken. normalizeFromMarkers samples a square around a chosen triple into a fixed-size,
 * contrast-boosted image, with an optional grey-level histogram.
 */
#include "norrin_visual_code/visual_code_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "norrin_visual_code/visual_code_format.h"
#include "norrin_visual_code/visual_code_grey.h"
#include "norrin_visual_code/visual_code_rounding.h"

namespace norrin::visual_code_stages {

double dist(const Blob& a, const Blob& b) {
    return distXY(a.centre(), b.centre());
}

// Dividing by the longest side makes the shape independent of scale. For example, sides 3, 4 and 5
// become 0.6, 0.8 and 1.0. Sorting drops the order of the corners, so any labelling of the same
// triangle gives the same result.
std::array<double, 3> sortedSides(const Point& p0, const Point& p1, const Point& p2) {
    std::array<double, 3> sides = {distXY(p0, p1), distXY(p1, p2), distXY(p2, p0)};
    const double m = std::max({sides[0], sides[1], sides[2]});
    // Three coincident centres would otherwise be divided by zero.
    if (m == 0) {
        return {0, 0, 0};
    }
    for (double& side : sides) {
        side /= m;
    }
    std::sort(sides.begin(), sides.end());
    return sides;
}

std::array<Point, 3> codeMarkers() {
    const auto points = VisualCodeFormat::codeMarkerPoints();
    return {Point{points[0][0], points[0][1]}, Point{points[1][0], points[1][1]},
            Point{points[2][0], points[2][1]}};
}

// Enumerates all n·(n−1)·(n−2)/6 triples, so 10 blobs give 120 records, and every one is stored
// before trimming. The error is the sum of the absolute differences of the three normalised sides.
std::vector<std::pair<double, Triple>> chooseTriples(const std::vector<Blob>& blobs) {
    const auto m = codeMarkers();
    const auto ref = sortedSides(m[0], m[1], m[2]);
    std::vector<std::pair<double, Triple>> records;
    const std::size_t n = blobs.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            for (std::size_t k = j + 1; k < n; ++k) {
                const auto s = sortedSides(blobs[i].centre(), blobs[j].centre(), blobs[k].centre());
                const double error =
                    std::fabs(s[0] - ref[0]) + std::fabs(s[1] - ref[1]) + std::fabs(s[2] - ref[2]);
                records.push_back({error, Triple{blobs[i], blobs[j], blobs[k]}});
            }
        }
    }
    // stable_sort keeps enumeration order among equal errors, so ties always resolve to the triple
    // with the lower blob indices.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (records.size() > kMaxTriples) {
        records.resize(kMaxTriples);
    }
    return records;
}

std::vector<std::pair<double, Triple>> choosePlausibleTriples(const std::vector<Blob>& blobs,
                                                              double maxError) {
    const auto m = codeMarkers();
    const auto ref = sortedSides(m[0], m[1], m[2]);
    std::vector<std::pair<double, Triple>> records;
    const std::size_t n = blobs.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            for (std::size_t k = j + 1; k < n; ++k) {
                const Triple triple{blobs[i], blobs[j], blobs[k]};
                const auto s = sortedSides(blobs[i].centre(), blobs[j].centre(), blobs[k].centre());
                const double error =
                    std::fabs(s[0] - ref[0]) + std::fabs(s[1] - ref[1]) + std::fabs(s[2] - ref[2]);
                // Written as a negation so that a NaN error is rejected too.
                if (!(error <= maxError)) {
                    continue;
                }
                const double longest =
                    std::max({dist(triple[0], triple[1]), dist(triple[1], triple[2]),
                              dist(triple[2], triple[0])});
                // Areas are compared with the square of the longest side so the test does not
                // depend on scale. For example, with a longest side of 200 the square is 40000, so
                // each blob's area must lie between about 94 and 1062 pixels.
                const double square = longest * longest;
                const bool sized = std::all_of(triple.begin(), triple.end(), [&](const Blob& b) {
                    const double ratio = static_cast<double>(b.area) / square;
                    return ratio >= kMinMarkerAreaRatio && ratio <= kMaxMarkerAreaRatio;
                });
                if (sized) {
                    records.push_back({error, triple});
                }
            }
        }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (records.size() > kMaxTriples) {
        records.resize(kMaxTriples);
    }
    return records;
}

std::optional<Blob> nearestBlob(const std::vector<Blob>& blobs, std::span<const Blob> exclude,
                                double x, double y, double maxDist) {
    // best starts at maxDist, so only blobs strictly closer than maxDist can be chosen, and an
    // empty result means none qualified.
    double best = maxDist;
    std::optional<Blob> chosen;
    for (const Blob& blob : blobs) {
        bool admissible = true;
        for (const Blob& other : exclude) {
            // With maxDist 100, any blob within 33 pixels of an excluded blob is skipped, even
            // when it is the nearest.
            if (dist(blob, other) < kExcludedShare * maxDist) {
                admissible = false;
                break;
            }
        }
        if (!admissible) {
            continue;
        }
        const double d = distXY(blob.centre(), {x, y});
        if (d < best) {
            best = d;
            chosen = blob;
        }
    }
    return chosen;
}

// The grey buffer must hold width·height bytes in rows of width bytes. The square is centred on
// the triple's centroid, and its half side is kRecropMargin times the farthest centre's distance.
bool normalizeFromMarkers(std::span<const std::uint8_t> grey, int width, int height,
                          const Triple& triple, std::vector<std::uint8_t>& out,
                          Histogram* histogram) {
    const double cx = (triple[0].x + triple[1].x + triple[2].x) / 3.0;
    const double cy = (triple[0].y + triple[1].y + triple[2].y) / 3.0;
    double far = 0;
    for (const Blob& b : triple) {
        far = std::max(far, distXY(b.centre(), {cx, cy}));
    }
    const double o = kRecropMargin * far;
    // Also returns false when o is NaN, and out has not been touched by then.
    if (!(o >= kMinRecropHalfSide)) {
        return false;
    }
    // For example, a farthest centre at 50 pixels gives o = 57, a side of 114 and left = cx − 57.
    const double side = static_cast<double>(safeRound(2 * o));
    const double left = static_cast<double>(safeRound(cx - o));
    const double top = static_cast<double>(safeRound(cy - o));
    constexpr int n = kNormalizedSide;
    int columns[n];
    for (int j = 0; j < n; ++j) {
        // Pixel centres are mapped into the square. Positions outside the image are clamped to its
        // edge, so the parts of the square beyond the picture repeat the border pixels.
        const double sx = std::floor((j + 0.5) * side / n + left);
        columns[j] = static_cast<int>(std::clamp(sx, 0.0, static_cast<double>(width - 1)));
    }
    int rows[n];
    for (int i = 0; i < n; ++i) {
        const double syd = std::floor((i + 0.5) * side / n + top);
        rows[i] = static_cast<int>(std::clamp(syd, 0.0, static_cast<double>(height - 1)));
    }
    // Every output pixel is written below, so earlier contents of out do not matter.
    out.resize(static_cast<std::size_t>(n) * n);
    const BoostTable& boost = contrastBoostTable();
    // Four counters per level, taken in turn by column, so runs of equal pixels do not wait on
    // each other's increments.
    std::array<std::array<std::uint64_t, 256>, 4> counts{};
    for (int i = 0; i < n;) {
        // Output rows taken from the same source row are equal: build the first, copy the rest.
        int repeat = 1;
        // The rows are non-decreasing, so equal source rows are always adjacent. When the side is
        // smaller than 1200 (114 in the example above), many output rows share one source row.
        while (i + repeat < n && rows[i + repeat] == rows[i]) {
            ++repeat;
        }
        const std::uint8_t* row = grey.data() + static_cast<std::size_t>(rows[i]) * width;
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(i) * n;
        for (int j = 0; j < n; ++j) {
            dst[j] = boost[row[columns[j]]];  // sampled and contrast-boosted in one pass
        }
        if (histogram != nullptr) {
            static_assert(n % 4 == 0);
            // Each counted pixel stands for all repeat copies of the row, so the histogram totals
            // n·n.
            const auto times = static_cast<std::uint64_t>(repeat);
            for (int j = 0; j < n; j += 4) {
                counts[0][dst[j]] += times;
                counts[1][dst[j + 1]] += times;
                counts[2][dst[j + 2]] += times;
                counts[3][dst[j + 3]] += times;
            }
        }
        for (int k = 1; k < repeat; ++k) {
            // The copies are written after the first row has been counted, so the count already
            // includes them through times.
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

}  // namespace norrin::visual_code_stages
