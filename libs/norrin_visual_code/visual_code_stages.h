#pragma once

// The decoder's narrow stages (grey conversion, thresholds, blob search, triangle choice,
// re-crop, geometric fits and sampling). They are the decoder's private parts, kept in their own
// unit so each can be tested alone; they are pure functions of their arguments apart from the
// scratch buffers the caller lends them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "norrin_visual_code/visual_code_image.h"

namespace norrin::visual_code_stages {

// A dark blob that may be a marker: centre (mean column and row) and pixel count.
struct Blob {
    double x = 0.0;  // mean column of its pixels
    double y = 0.0;  // mean row of its pixels
    long area = 0;   // pixel count
};

// A 2-D point (u, v) or (x, y).
using Point = std::array<double, 2>;
// Three blobs, unordered.
using Triple = std::array<Blob, 3>;
// Affine map [a0 … a5]: x = a0·u + a1·v + a2, y = a3·u + a4·v + a5.
using Affine = std::array<double, 6>;
// Homography [h0 … h7] with h8 = 1.
using Homography = std::array<double, 8>;

// Buffers lent to the stages so that repeated attempts reuse memory.
struct Scratch {
    std::vector<std::uint8_t> visited;  // component search: one byte per pixel
    std::vector<std::int32_t> stack;    // component search: pending pixel indexes
};

// Grey value of one pixel: round(0.299·R + 0.587·G + 0.114·B), clamped to 0 … 255.
std::uint8_t grayOf(int red, int green, int blue);
// The whole image in grey, row-major.
std::vector<std::uint8_t> toGray8(const VisualCodeImageView& image);
// The rectangle (left, top, width × height) of the image in grey, reduced by an area-average box
// filter to outWidth × outHeight (no reduction when the sizes match). Writes into `out`.
void grayCropScaled(const VisualCodeImageView& image, int left, int top, int width, int height,
                    int outWidth, int outHeight, std::vector<std::uint8_t>& out);
// The grey image turned clockwise by quarter·90°; writes the turned size into outWidth/outHeight.
void rotateQuarter(std::span<const std::uint8_t> grey, int width, int height, int quarter,
                   std::vector<std::uint8_t>& out, int& outWidth, int& outHeight);
// v ↦ round((v − 128)·1.6 + 128) clamped, applied in place.
void contrastBoost(std::span<std::uint8_t> grey);
// Counts of each grey level.
using Histogram = std::array<std::uint64_t, 256>;
// The histogram of a grey image.
Histogram histogramOf(std::span<const std::uint8_t> grey);
// Otsu threshold of a grey image (pixels ≤ the result are dark); 127 for a single level.
int otsu(std::span<const std::uint8_t> grey);
// Otsu threshold from a histogram.
int otsuOfHistogram(const Histogram& histogram);
// Otsu split of darkness scores 0 … 1000, clamped to 60 … 700; scores above it are 1-bits.
int otsuSplit(std::span<const int> scores);
// 8-connected dark components of marker size and shape, at most 8, largest first.
std::vector<Blob> markerCandidates(std::span<const std::uint8_t> grey, int width, int height,
                                   int threshold, Scratch& scratch);
// Blobs over the thresholds t, t + 25, t + 50, merged by position, at most 8, largest first.
// With the image's histogram, a threshold that adds no dark pixel reuses the previous search.
std::vector<Blob> markerCandidatesRobust(std::span<const std::uint8_t> grey, int width, int height,
                                         int threshold, Scratch& scratch,
                                         const Histogram* histogram = nullptr);
// Euclidean distance between two blob centres.
double dist(const Blob& a, const Blob& b);
// Euclidean distance between two points.
double distXY(const Point& a, const Point& b);
// The three sides of a triangle divided by the longest, ascending; zeros for a point triangle.
std::array<double, 3> sortedSides(const Point& p0, const Point& p1, const Point& p2);
// Up to six triples of blobs whose triangle looks most like the code markers', best first,
// each with its shape error.
std::vector<std::pair<double, Triple>> chooseTriples(const std::vector<Blob>& blobs);
// The blob nearest to (x, y) within maxDist that is not near any excluded blob.
std::optional<Blob> nearestBlob(const std::vector<Blob>& blobs, std::span<const Blob> exclude,
                                double x, double y, double maxDist);
// A contrast-boosted 1200 × 1200 nearest-neighbour re-crop of the square around a triple;
// false when the triple is too small (and `out` is then untouched).
bool normalizeFromMarkers(std::span<const std::uint8_t> grey, int width, int height,
                          const Triple& triple, std::vector<std::uint8_t>& out);
// The three code-marker points in code units.
std::array<Point, 3> codeMarkers();
// Side of the re-cropped square image.
constexpr int kNormalizedSide = 1200;

// Determinant of a 3 × 3 matrix by cofactor expansion along the first row.
double det3(const std::array<std::array<double, 3>, 3>& m);
// Cramer's rule for m·x = rhs given det(m) ≠ 0.
std::array<double, 3> solve3(const std::array<std::array<double, 3>, 3>& m,
                             const std::array<double, 3>& rhs, double det);
// The affine map taking the three source points to the three destination points, or none.
std::optional<Affine> solveAffine(const std::array<Point, 3>& src, const std::array<Point, 3>& dst);
// Gauss–Jordan with partial pivoting on an 8 × 8 system, or none when a pivot is below 1e-12.
std::optional<Homography> solveLinear(std::array<std::array<double, 8>, 8> a,
                                      std::array<double, 8> rhs);
// The homography taking four source points to four destination points, or none.
std::optional<Homography> solveHomography(const std::array<Point, 4>& src,
                                          const std::array<Point, 4>& dst);
// Applies a homography; (0, 0) for a point at (or near) infinity.
Point mapHomography(const Homography& h, double u, double v);

// Per-row prefix counts of the dark pixels (≤ threshold) of a grey image and of their columns,
// so that disc and square sums cost one subtraction per row.
class DarkPrefix {
  public:
    // Rebuilds the sums for the image and threshold, reusing the buffers.
    void build(std::span<const std::uint8_t> grey, int width, int height, int threshold);
    // Width of the image the sums describe.
    int width() const { return width_; }
    // Height of the image the sums describe.
    int height() const { return height_; }
    // Dark pixels in row y, columns x0 … x1 (inclusive, already clipped).
    std::uint32_t count(int y, int x0, int x1) const {
        const Entry* row = entries_.data() + static_cast<std::size_t>(y) * (width_ + 1);
        return row[x1 + 1].count - row[x0].count;
    }
    // Sum of the columns of those dark pixels.
    std::uint32_t columnSum(int y, int x0, int x1) const {
        const Entry* row = entries_.data() + static_cast<std::size_t>(y) * (width_ + 1);
        return row[x1 + 1].columns - row[x0].columns;
    }

  private:
    int width_ = 0;   // image width
    int height_ = 0;  // image height
    // One prefix entry; count and column sum side by side so a lookup touches one cache line.
    struct Entry {
        std::uint32_t count;    // dark pixels left of the column
        std::uint32_t columns;  // sum of their columns, modulo 2^32
    };
    std::vector<Entry> entries_;  // (width + 1) entries per row
};

// Samples the 808 data slots at predicted pixel centres: refines each centre to the centroid of
// the dark pixels within searchRadius, scores the darkness of the (2·dotRadius + 1)² square
// around it, splits the scores with otsuSplit and writes one byte per bit (1 = large dot).
void sampleAtCentres(const DarkPrefix& dark, std::span<const std::array<long, 2>> centres,
                     long searchRadius, long dotRadius, std::vector<int>& scores,
                     std::vector<std::uint8_t>& bits);
// Rounds half away from zero, mapping non-finite or huge values far outside any image.
long safeRound(double value);

}  // namespace norrin::visual_code_stages
