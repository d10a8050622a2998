#pragma once

// The detector: which blobs form the three code markers (by the shape of their triangle), where
// the fourth marker lies, and the square re-crop around a chosen triple.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "norrin_visual_code/visual_code_binarizer.h"
#include "norrin_visual_code/visual_code_components.h"
#include "norrin_visual_code/visual_code_point.h"

namespace norrin::visual_code_stages {

// Three blobs, unordered.
using Triple = std::array<Blob, 3>;

// Triples kept after sorting by shape error (at most 6 × 6 assignments × 8 samplings each).
inline constexpr std::size_t kMaxTriples = 6;
// A blob this close to an excluded one (as a share of the search radius) is that marker again.
inline constexpr double kExcludedShare = 0.33;
// The re-crop's half side over the triple's farthest centre: the markers sit at 0.84 of the code
// radius, so 1.14 leaves the outer ring (0.95) and a quiet margin inside the square.
inline constexpr double kRecropMargin = 1.14;
// Triples whose re-crop would be smaller than this half side (pixels) are too small to sample.
inline constexpr double kMinRecropHalfSide = 20;
// Side of the re-cropped square image.
inline constexpr int kNormalizedSide = 1200;

// Euclidean distance between two blob centres.
double dist(const Blob& a, const Blob& b);
// The three sides of a triangle divided by the longest, ascending; zeros for a point triangle.
std::array<double, 3> sortedSides(const Point& p0, const Point& p1, const Point& p2);
// The three code-marker points in code units.
std::array<Point, 3> codeMarkers();
// Up to six triples of blobs whose triangle looks most like the code markers', best first,
// each with its shape error.
std::vector<std::pair<double, Triple>> chooseTriples(const std::vector<Blob>& blobs);
// Marker area over the square of the marker triangle's longest side, for the smallest code
// marker (code marker 0 is 1.8 times larger): about 0.0059 in a sharp picture. Blur, glare and
// perspective move it; outside these bounds three blobs are not one code's markers.
inline constexpr double kMinMarkerAreaRatio = 0.0059 * 0.4;
inline constexpr double kMaxMarkerAreaRatio = 0.0059 * 1.8 * 2.5;

// Like chooseTriples, but only triples within maxError of the markers' shape whose blob areas
// fit their triangle's size (see kMinMarkerAreaRatio); for pictures where clutter of marker
// size is common.
std::vector<std::pair<double, Triple>> choosePlausibleTriples(const std::vector<Blob>& blobs,
                                                              double maxError);
// The blob nearest to (x, y) within maxDist that is not near any excluded blob.
std::optional<Blob> nearestBlob(const std::vector<Blob>& blobs, std::span<const Blob> exclude,
                                double x, double y, double maxDist);
// A contrast-boosted 1200 × 1200 nearest-neighbour re-crop of the square around a triple;
// false when the triple is too small (and `out` is then untouched). With `histogram`, also
// counts the re-crop's grey levels there.
bool normalizeFromMarkers(std::span<const std::uint8_t> grey, int width, int height,
                          const Triple& triple, std::vector<std::uint8_t>& out,
                          Histogram* histogram = nullptr);

}  // namespace norrin::visual_code_stages
