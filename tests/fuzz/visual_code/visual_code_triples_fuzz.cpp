// The detector on arbitrary blob lists: triples come best first, at most six, the plausible ones
// within their error limit; the nearest admissible blob is within its radius and away from the
// excluded ones. Each 5 bytes are one blob (x, y as 16-bit values, area 1 … 256).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "norrin_visual_code/visual_code_detector.h"

namespace stages = norrin::visual_code_stages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<stages::Blob> blobs;
    for (std::size_t i = 0; i + 5 <= size && blobs.size() < 12; i += 5) {
        blobs.push_back({static_cast<double>(data[i] | (data[i + 1] << 8)) / 16.0,
                         static_cast<double>(data[i + 2] | (data[i + 3] << 8)) / 16.0,
                         1L + data[i + 4]});
    }
    const auto triples = stages::chooseTriples(blobs);
    const std::size_t n = blobs.size();
    const std::size_t all = n < 3 ? 0 : n * (n - 1) * (n - 2) / 6;
    if (triples.size() != std::min<std::size_t>(all, stages::kMaxTriples)) {
        __builtin_trap();
    }
    for (std::size_t i = 1; i < triples.size(); ++i) {
        if (triples[i - 1].first > triples[i].first) {
            __builtin_trap();
        }
    }
    const double maxError = size > 0 ? data[0] / 255.0 : 0.15;
    const auto plausible = stages::choosePlausibleTriples(blobs, maxError);
    for (const auto& [error, triple] : plausible) {
        if (!(error <= maxError) || (!triples.empty() && error < triples.front().first)) {
            __builtin_trap();
        }
    }
    if (n >= 4) {
        const stages::Blob exclude[1] = {blobs[0]};
        const double reach = 1.0 + blobs[1].area;
        const auto found = stages::nearestBlob(blobs, exclude, blobs[1].x, blobs[1].y, reach);
        if (found && (stages::distXY(found->centre(), blobs[1].centre()) >= reach ||
                      stages::dist(*found, blobs[0]) < stages::kExcludedShare * reach)) {
            __builtin_trap();
        }
    }
    return 0;
}
