#include "norrin_visual_code/visual_code_components.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "norrin_visual_code/visual_code_binarizer.h"
#include "norrin_visual_code/visual_code_rounding.h"

namespace norrin::visual_code_stages {
namespace {

// First column ≥ x whose mask bit equals `set`, or width.
inline int nextColumn(const std::uint64_t* mask, int x, int width, bool set) {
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

// The components of marker size and shape at `threshold`, into scratch.accepted, in the order
// they finish; their first pixels in the quarter turns only with kTurns (otherwise left as they
// start).
// The size limits are shares of `areaPixels`, the image's own pixel count when not positive.
template <bool kTurns>
void collectComponents(std::span<const std::uint8_t> grey, int width, int height, int threshold,
                       Scratch& scratch, double areaPixels = 0) {
    const long w = width;
    const long h = height;
    const double pixels =
        areaPixels > 0 ? areaPixels : static_cast<double>(w) * static_cast<double>(h);
    const long minArea = roundHalfAway(pixels * kMinBlobAreaShare);
    const long maxArea = roundHalfAway(pixels * kMaxBlobAreaShare);
    // Components are built from the horizontal runs of dark pixels, row by row: a run joins every
    // run of the row above that it touches (8-connected). A component without a run in a row is
    // finished: it is judged then and its number is reused, so the working set stays within two
    // rows. Accepted components keep the raster index of their first pixel, which orders them as
    // a pixel-by-pixel scan would find them, in the image and in each of its quarter turns (see
    // `reach`). Sums of whole pixel coordinates are exact.
    const int words = (width + 63) / 64;
    scratch.mask.resize(static_cast<std::size_t>(words));
    scratch.above.clear();
    scratch.parent.clear();
    scratch.parts.clear();
    scratch.unused.clear();
    scratch.accepted.clear();
    auto& parent = scratch.parent;
    auto& parts = scratch.parts;
    const auto find = [&parent](std::int32_t c) {
        while (parent[c] != c) {
            parent[c] = parent[parent[c]];
            c = parent[c];
        }
        return c;
    };
    // A run (x0 … x1 in row y) joins a component: its first pixel in each quarter turn
    // (rotateQuarter) may move. Turned once, pixel (x, y) has raster index x·h + h − 1 − y (the
    // run's first pixel counts); twice, w·h − 1 − (y·w + x) (its last); three times,
    // (w − 1 − x)·h + y (its last).
    const std::int64_t lastIndex = static_cast<std::int64_t>(w) * h - 1;
    const auto reach = [&](Scratch::Part& part, std::int64_t x0, std::int64_t x1, std::int64_t y) {
        if constexpr (!kTurns) {
            return;
        }
        part.turnedFirst[0] = std::min(part.turnedFirst[0], x0 * h + (h - 1 - y));
        part.turnedFirst[1] = std::min(part.turnedFirst[1], lastIndex - (y * w + x1));
        part.turnedFirst[2] = std::min(part.turnedFirst[2], (w - 1 - x1) * h + y);
    };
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
        if (fill < kMinBlobFill || aspect < kMinBlobAspect || aspect > kMaxBlobAspect) {
            return;
        }
        scratch.accepted.push_back(
            {part.area,
             part.sumX,
             part.sumY,
             {part.first, part.turnedFirst[0], part.turnedFirst[1], part.turnedFirst[2]},
             part.minX,
             part.minY,
             part.maxX,
             part.maxY});
    };
    scratch.previousMask.assign(static_cast<std::size_t>(words), 0);
    for (long y = 0; y < h; ++y) {
        darkMaskRow(grey.data() + y * w, width, threshold, scratch.mask.data());
        if (y > 0 && !scratch.above.empty() &&
            std::equal(scratch.mask.begin(), scratch.mask.end(), scratch.previousMask.begin())) {
            // The same dark pixels as the row above (a re-crop repeats rows): each run lies
            // under its own copy and touches no other run of that row (runs of one row are at
            // least one pixel apart), so it only extends its component by a row.
            for (const Scratch::Run& run : scratch.above) {
                Scratch::Part& part = parts[run.label];
                const std::int64_t length = run.x1 - run.x0 + 1;
                part.area += length;
                part.sumX += (static_cast<std::int64_t>(run.x0) + run.x1) * length / 2;
                part.sumY += static_cast<std::int64_t>(y) * length;
                part.maxY = static_cast<std::int32_t>(y);
                reach(part, run.x0, run.x1, y);
            }
            continue;
        }
        scratch.current.clear();
        scratch.merged.clear();
        std::size_t first = 0;  // first run above that can still touch a run of this row
        int x = nextColumn(scratch.mask.data(), 0, width, true);
        while (x < width) {
            const int x0 = x;
            x = nextColumn(scratch.mask.data(), x0, width, false);
            const int x1 = x - 1;
            std::int32_t label = -1;
            while (first < scratch.above.size() && scratch.above[first].x1 < x0 - 1) {
                ++first;
            }
            for (std::size_t k = first; k < scratch.above.size() && scratch.above[k].x0 <= x1 + 1;
                 ++k) {
                const std::int32_t other = find(scratch.above[k].label);
                if (label < 0) {
                    label = other;
                } else if (other != label) {
                    const bool labelFirst = parts[label].first < parts[other].first;
                    const std::int32_t keep = labelFirst ? label : other;
                    const std::int32_t gone = labelFirst ? other : label;
                    parent[gone] = keep;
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
                    for (int q = 0; q < 3; ++q) {
                        into.turnedFirst[q] = std::min(into.turnedFirst[q], from.turnedFirst[q]);
                    }
                    label = keep;
                }
            }
            if (label < 0) {
                const Scratch::Part fresh{y * w + x0,
                                          0,
                                          0,
                                          0,
                                          x0,
                                          x1,
                                          static_cast<std::int32_t>(y),
                                          static_cast<std::int32_t>(y),
                                          {lastIndex + 1, lastIndex + 1, lastIndex + 1},
                                          false};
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
            part.sumX += (static_cast<std::int64_t>(x0) + x1) * length / 2;
            part.sumY += static_cast<std::int64_t>(y) * length;
            part.minX = std::min(part.minX, x0);
            part.maxX = std::max(part.maxX, x1);
            part.maxY = static_cast<std::int32_t>(y);
            reach(part, x0, x1, y);
            scratch.current.push_back({x0, x1, label});
            x = x < width ? nextColumn(scratch.mask.data(), x, width, true) : width;
        }
        // Components of the row above that no run of this row reached are complete.
        for (const Scratch::Run& run : scratch.above) {
            const std::int32_t c = find(run.label);
            if (parts[c].maxY != static_cast<std::int32_t>(y) && !parts[c].done) {
                finish(c);
            }
        }
        for (Scratch::Run& run : scratch.current) {
            run.label = find(run.label);
        }
        // Nothing refers to a merged-away number any more.
        for (const std::int32_t gone : scratch.merged) {
            parts[gone].done = true;
            scratch.unused.push_back(gone);
        }
        std::swap(scratch.above, scratch.current);
        std::swap(scratch.mask, scratch.previousMask);
    }
    for (const Scratch::Run& run : scratch.above) {
        if (!parts[run.label].done) {
            finish(run.label);
        }
    }
}

// The blob of a component in the w × h image turned `quarter` clockwise quarter turns: the mean
// of the turned coordinates, from their exact sums, as a search of the turned image forms it.
Blob turnedBlob(const Component& c, std::int64_t w, std::int64_t h, int quarter) {
    std::int64_t sx = c.sumX;
    std::int64_t sy = c.sumY;
    switch (quarter) {
        case 1:  // (x, y) → (h − 1 − y, x)
            sx = (h - 1) * c.area - c.sumY;
            sy = c.sumX;
            break;
        case 2:  // (x, y) → (w − 1 − x, h − 1 − y)
            sx = (w - 1) * c.area - c.sumX;
            sy = (h - 1) * c.area - c.sumY;
            break;
        case 3:  // (x, y) → (y, w − 1 − x)
            sx = c.sumY;
            sy = (w - 1) * c.area - c.sumX;
            break;
        default:
            break;
    }
    const auto area = static_cast<double>(c.area);
    return {static_cast<double>(sx) / area, static_cast<double>(sy) / area,
            static_cast<long>(c.area)};
}

// The `keep` largest of the components as blobs of the image turned `quarter` times, ties in
// the turned image's scan order (its first pixels), as markerCandidates of that image orders them.
std::vector<Blob> largestBlobs(std::vector<Component> components, int width, int height,
                               int quarter, std::size_t keep) {
    std::sort(components.begin(), components.end(), [quarter](const auto& a, const auto& b) {
        return a.first[quarter] < b.first[quarter];
    });
    std::stable_sort(components.begin(), components.end(),
                     [](const Component& a, const Component& b) { return a.area > b.area; });
    if (components.size() > keep) {
        components.resize(keep);
    }
    std::vector<Blob> blobs;
    blobs.reserve(components.size());
    for (const Component& c : components) {
        blobs.push_back(turnedBlob(c, width, height, quarter));
    }
    return blobs;
}

// The thresholds of the robust search: t, t + 25, t + 50 (at most 255), without repeats.
std::vector<int> robustThresholds(int threshold) {
    std::vector<int> thresholds;
    for (const int t : {threshold, std::min(threshold + kThresholdStep, 255),
                        std::min(threshold + 2 * kThresholdStep, 255)}) {
        if (std::find(thresholds.begin(), thresholds.end(), t) == thresholds.end()) {
            thresholds.push_back(t);
        }
    }
    return thresholds;
}

// Merges the blobs of the thresholds (in threshold order) by position, as the robust search does.
std::vector<Blob> mergeBlobs(const std::vector<std::vector<Blob>>& perThreshold, int width,
                             int height, std::size_t keep) {
    std::vector<Blob> merged;
    const double mergeRadius =
        kMergeRadiusShare * std::sqrt(static_cast<double>(width) * static_cast<double>(height));
    const double limit = mergeRadius * mergeRadius;
    for (const auto& found : perThreshold) {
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
    if (merged.size() > keep) {
        merged.resize(keep);
    }
    return merged;
}

}  // namespace

std::vector<Blob> markerCandidates(std::span<const std::uint8_t> grey, int width, int height,
                                   int threshold, Scratch& scratch, std::size_t keep) {
    collectComponents<false>(grey, width, height, threshold, scratch);
    return largestBlobs(scratch.accepted, width, height, 0, keep);
}

namespace {

// searchMarkers; with `turns` false the components carry no first pixels of the turns, and only
// the unturned blobs may be taken from the result.
MarkerSearch searchComponents(std::span<const std::uint8_t> grey, int width, int height,
                              int threshold, Scratch& scratch, const Histogram* histogram,
                              bool turns, double areaPixels = 0) {
    MarkerSearch search;
    search.width = width;
    search.height = height;
    int previous = -1;
    for (const int t : robustThresholds(threshold)) {
        // When no pixel lies between the previous threshold and this one, the dark set and so the
        // components are the same as before: reuse them instead of searching again.
        bool same = previous >= 0 && histogram != nullptr;
        for (int level = previous + 1; same && level <= t; ++level) {
            same = (*histogram)[level] == 0;
        }
        if (same) {
            search.accepted.push_back(search.accepted.back());
        } else {
            if (turns) {
                collectComponents<true>(grey, width, height, t, scratch);
            } else {
                collectComponents<false>(grey, width, height, t, scratch, areaPixels);
            }
            search.accepted.push_back(scratch.accepted);
        }
        previous = t;
    }
    return search;
}

}  // namespace

MarkerSearch searchMarkers(std::span<const std::uint8_t> grey, int width, int height, int threshold,
                           Scratch& scratch, const Histogram* histogram) {
    return searchComponents(grey, width, height, threshold, scratch, histogram, true);
}

MarkerSearch searchMarkersForWindows(std::span<const std::uint8_t> grey, int width, int height,
                                     int threshold, Scratch& scratch, const Histogram* histogram,
                                     double windowPixels) {
    return searchComponents(grey, width, height, threshold, scratch, histogram, false,
                            windowPixels);
}

std::vector<Blob> markerCandidatesWithin(const MarkerSearch& search, int left, int top, int width,
                                         int height, std::size_t keep) {
    std::vector<std::vector<Blob>> found;
    std::vector<Component> inside;
    for (const auto& components : search.accepted) {
        inside.clear();
        for (const Component& c : components) {
            if (c.minX >= left && c.minY >= top && c.maxX < left + width && c.maxY < top + height) {
                Component moved = c;
                moved.sumX -= static_cast<std::int64_t>(left) * c.area;
                moved.sumY -= static_cast<std::int64_t>(top) * c.area;
                inside.push_back(moved);
            }
        }
        // The whole image's scan order is the window's for the pixels inside it.
        found.push_back(largestBlobs(inside, width, height, 0, keep));
    }
    return mergeBlobs(found, width, height, keep);
}

std::vector<Blob> markerCandidatesTurned(const MarkerSearch& search, int quarter,
                                         std::size_t keep) {
    quarter &= 3;
    std::vector<std::vector<Blob>> found;
    for (const auto& components : search.accepted) {
        found.push_back(largestBlobs(components, search.width, search.height, quarter, keep));
    }
    const bool sideways = quarter % 2 == 1;
    return mergeBlobs(found, sideways ? search.height : search.width,
                      sideways ? search.width : search.height, keep);
}

std::vector<Blob> markerCandidatesRobust(std::span<const std::uint8_t> grey, int width, int height,
                                         int threshold, Scratch& scratch,
                                         const Histogram* histogram, std::size_t keep) {
    return markerCandidatesTurned(
        searchComponents(grey, width, height, threshold, scratch, histogram, false), 0, keep);
}

}  // namespace norrin::visual_code_stages
