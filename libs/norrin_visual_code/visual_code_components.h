#pragma once

// Connected dark components of marker size and shape: the candidate marker blobs of one grey
// image at one threshold, and merged over three rising thresholds.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "norrin_visual_code/visual_code_binarizer.h"
#include "norrin_visual_code/visual_code_point.h"

namespace norrin::visual_code_stages {

// A component smaller than this share of the image is a data dot or noise, not a marker.
inline constexpr double kMinBlobAreaShare = 0.00045;
// A component larger than this share of the image is background or clutter.
inline constexpr double kMaxBlobAreaShare = 0.05;
// Least share of its bounding box a marker disc fills (a disc fills π/4); rings and strokes fall
// below it.
inline constexpr double kMinBlobFill = 0.38;
// Width-to-height range of a marker's bounding box (a disc seen at a steep angle stays inside).
inline constexpr double kMinBlobAspect = 0.5;
inline constexpr double kMaxBlobAspect = 2.0;
// Largest blobs kept after each threshold and after the merge.
inline constexpr std::size_t kMaxBlobs = 8;
// The thresholds over which blobs are merged: Otsu's, then this much and twice this much above
// it, so markers greyed by blur or glare still separate from their surroundings.
inline constexpr int kThresholdStep = 25;
// Blobs of different thresholds closer than this share of √(w·h) are the same marker.
inline constexpr double kMergeRadiusShare = 0.02;

// A dark blob that may be a marker: centre (mean column and row) and pixel count.
struct Blob {
    double x = 0.0;  // mean column of its pixels
    double y = 0.0;  // mean row of its pixels
    long area = 0;   // pixel count

    Point centre() const { return {x, y}; }
};

// A component of marker size and shape, with what places and orders it in every quarter turn of
// its image: exact coordinate sums, and the raster index of its first pixel in each turn.
struct Component {
    std::int64_t area = 0;                // pixel count
    std::int64_t sumX = 0;                // sum of the pixels' columns (unturned image)
    std::int64_t sumY = 0;                // sum of the pixels' rows (unturned image)
    std::array<std::int64_t, 4> first{};  // first pixel's raster index, turned 0 … 3 quarters
    std::int32_t minX = 0;                // bounding box in the unturned image
    std::int32_t minY = 0;
    std::int32_t maxX = 0;
    std::int32_t maxY = 0;
};

// Buffers lent to the component search so that repeated attempts reuse memory.
struct Scratch {
    // A horizontal run of dark pixels and the component it belongs to.
    struct Run {
        std::int32_t x0;     // first column
        std::int32_t x1;     // last column
        std::int32_t label;  // component number (possibly merged since)
    };
    // What a component has gathered so far.
    struct Part {
        std::int64_t first;           // raster index of its first pixel (y·width + x)
        std::int64_t area;            // pixel count
        std::int64_t sumX;            // sum of the pixels' columns
        std::int64_t sumY;            // sum of the pixels' rows
        std::int32_t minX;            // leftmost column
        std::int32_t maxX;            // rightmost column
        std::int32_t minY;            // top row
        std::int32_t maxY;            // bottom row (the last row with a run)
        std::int64_t turnedFirst[3];  // raster index of its first pixel in the image turned
                                      // one, two and three quarters clockwise
        bool done;                    // finished and its number free again
    };
    std::vector<std::uint64_t> mask;          // dark bits of one row
    std::vector<std::uint64_t> previousMask;  // dark bits of the row before
    std::vector<Run> above;                   // runs of the previous row
    std::vector<Run> current;                 // runs of the current row
    std::vector<std::int32_t> parent;         // merged component → surviving one
    std::vector<Part> parts;                  // totals per component number
    std::vector<std::int32_t> unused;         // numbers free for reuse
    std::vector<std::int32_t> merged;         // numbers merged away in this row
    std::vector<Component> accepted;          // components of marker shape
};

// 8-connected dark components of marker size and shape, at most `keep` (8), largest first.
std::vector<Blob> markerCandidates(std::span<const std::uint8_t> grey, int width, int height,
                                   int threshold, Scratch& scratch, std::size_t keep = kMaxBlobs);
// Blobs over the thresholds t, t + 25, t + 50, merged by position, at most `keep` (8), largest
// first. With the image's histogram, a threshold that adds no dark pixel reuses the previous
// search.
std::vector<Blob> markerCandidatesRobust(std::span<const std::uint8_t> grey, int width, int height,
                                         int threshold, Scratch& scratch,
                                         const Histogram* histogram = nullptr,
                                         std::size_t keep = kMaxBlobs);

// The components of marker size and shape of one grey image at each threshold of the robust
// search (markerCandidatesRobust), from which the blobs of the image turned by any number of
// quarter turns (rotateQuarter) follow exactly, without turning and searching it again: a quarter
// turn maps 8-connected components onto themselves, with the same areas and fills and swapped
// bounding boxes, and keeps the histogram.
struct MarkerSearch {
    int width = 0;                                 // the unturned image's width
    int height = 0;                                // and height
    std::vector<std::vector<Component>> accepted;  // per threshold, t first
};
// The robust search's components of the image (markerCandidatesRobust's thresholds and reuse).
MarkerSearch searchMarkers(std::span<const std::uint8_t> grey, int width, int height, int threshold,
                           Scratch& scratch, const Histogram* histogram = nullptr);
// The robust search's components of the whole image with the size limits of a window of
// `windowPixels` pixels (markerCandidatesWithin), for many windows of one image at once. The
// threshold is the whole image's; quarter turns cannot be taken from the result.
MarkerSearch searchMarkersForWindows(std::span<const std::uint8_t> grey, int width, int height,
                                     int threshold, Scratch& scratch, const Histogram* histogram,
                                     double windowPixels);
// The blobs of the window (left, top, width × height) of a searchMarkersForWindows image: the
// components wholly inside it, in its coordinates, merged over the thresholds as the robust search
// merges them, at most `keep`, largest first. A component the window's edge cuts is left out.
std::vector<Blob> markerCandidatesWithin(const MarkerSearch& search, int left, int top, int width,
                                         int height, std::size_t keep);
// The blobs markerCandidatesRobust finds in the image of `search` turned `quarter` clockwise
// quarter turns, at most `keep`, largest first.
std::vector<Blob> markerCandidatesTurned(const MarkerSearch& search, int quarter,
                                         std::size_t keep = kMaxBlobs);

}  // namespace norrin::visual_code_stages
