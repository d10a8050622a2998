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
    // A horizontal run of dark pixels and the component it belongs to.
    struct Run {
        std::int32_t x0;     // first column
        std::int32_t x1;     // last column
        std::int32_t label;  // component number (possibly merged since)
    };
    // What a component has gathered so far.
    struct Part {
        std::int64_t first;  // raster index of its first pixel (y·width + x)
        std::int64_t area;   // pixel count
        std::int64_t sumX;   // sum of the pixels' columns
        std::int64_t sumY;   // sum of the pixels' rows
        std::int32_t minX;   // leftmost column
        std::int32_t maxX;   // rightmost column
        std::int32_t minY;   // top row
        std::int32_t maxY;   // bottom row (the last row with a run)
        bool done;           // finished and its number free again
    };
    std::vector<std::uint64_t> mask;   // component search: dark bits of one row
    std::vector<Run> above;            // component search: runs of the previous row
    std::vector<Run> current;          // component search: runs of the current row
    std::vector<std::int32_t> parent;  // component search: merged component → surviving one
    std::vector<Part> parts;           // component search: totals per component number
    std::vector<std::int32_t> unused;  // component search: numbers free for reuse
    std::vector<std::int32_t> merged;  // component search: numbers merged away in this row
    std::vector<std::pair<std::int64_t, Blob>> accepted;  // component search: blobs by first pixel
};

// Grey value of one pixel: round(0.299·R + 0.587·G + 0.114·B), clamped to 0 … 255.
std::uint8_t grayOf(int red, int green, int blue);
// The whole image in grey, row-major.
std::vector<std::uint8_t> toGray8(const VisualCodeImageView& image);
// The rectangle (left, top, width × height) of the image in grey, unscaled, written row by row
// to out with outStride bytes between rows.
void grayInto(const VisualCodeImageView& image, int left, int top, int width, int height,
              std::uint8_t* out, std::ptrdiff_t outStride);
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
// Bit x % 64 of mask[x / 64] is set when pixel x of the row is dark (≤ threshold); bits past
// the width are clear. The mask holds (width + 63) / 64 words.
void darkMaskRow(const std::uint8_t* row, int width, int threshold, std::uint64_t* mask);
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
// false when the triple is too small (and `out` is then untouched). With `histogram`, also
// counts the re-crop's grey levels there.
bool normalizeFromMarkers(std::span<const std::uint8_t> grey, int width, int height,
                          const Triple& triple, std::vector<std::uint8_t>& out,
                          Histogram* histogram = nullptr);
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

// The dark pixels (≤ threshold) of a grey image, counted straight from the grey bytes, which a
// sampling reads around each dot (a few kilobytes of one image that stays in cache).
class DarkImage {
  public:
    // Dark pixels of one row span and the sum of their columns.
    struct Sums {
        std::uint32_t count;    // dark pixels
        std::uint32_t columns;  // sum of their columns
    };
    // Describes the image and threshold; the grey bytes must outlive the samplings.
    void reset(std::span<const std::uint8_t> grey, int width, int height, int threshold);
    // Width of the image.
    int width() const { return width_; }
    // Height of the image.
    int height() const { return height_; }
    // The first grey byte (row-major, width × height bytes).
    const std::uint8_t* data() const { return data_; }
    // Pixels at or below it are dark.
    int threshold() const { return threshold_; }
    // Dark pixels in row y, columns x0 … x1 (inclusive, already clipped, x0 ≤ x1).
    Sums row(int y, int x0, int x1) const;

  private:
    const std::uint8_t* data_ = nullptr;  // first grey byte
    std::size_t size_ = 0;                // width × height
    int width_ = 0;                       // image width
    int height_ = 0;                      // image height
    int threshold_ = 0;                   // pixels ≤ this are dark
};

// Samples the 808 data slots at predicted pixel centres: refines each centre to the centroid of
// the dark pixels within searchRadius, scores the darkness of the (2·dotRadius + 1)² square
// around it, splits the scores with otsuSplit and writes one byte per bit (1 = large dot).
void sampleAtCentres(const DarkImage& dark, std::span<const std::array<long, 2>> centres,
                     long searchRadius, long dotRadius, std::vector<int>& scores,
                     std::vector<std::uint8_t>& bits);
// Rounds half away from zero, mapping non-finite or huge values far outside any image.
long safeRound(double value);

}  // namespace norrin::visual_code_stages
