// The marker-blob search on arbitrary small grey images: blobs keep to the size and shape limits,
// lie inside the image, come largest first and at most eight; the merged search keeps to the
// same. The first byte is the width (1 … 64), the second the threshold; the rest the picture.
#include <cstddef>
#include <cstdint>
#include <span>

#include "norrin_visual_code/visual_code_components.h"

namespace stages = norrin::visual_code_stages;

namespace {

void check(const std::vector<stages::Blob>& blobs, int width, int height, long minArea,
           long maxArea) {
    if (blobs.size() > stages::kMaxBlobs) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const auto& b = blobs[i];
        if (b.area < minArea || b.area > maxArea || b.x < 0 || b.y < 0 || b.x > width - 1 ||
            b.y > height - 1 || (i > 0 && blobs[i - 1].area < b.area)) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const int width = 1 + data[0] % 64;
    const int threshold = data[1];
    const std::span<const std::uint8_t> grey(data + 2, size - 2);
    const int height = static_cast<int>(std::min<std::size_t>(grey.size() / width, 64));
    if (height == 0) {
        return 0;
    }
    const double pixels = static_cast<double>(width) * height;
    const long minArea = std::lround(pixels * stages::kMinBlobAreaShare);
    const long maxArea = std::lround(pixels * stages::kMaxBlobAreaShare);
    stages::Scratch scratch;
    check(stages::markerCandidates(grey, width, height, threshold, scratch), width, height, minArea,
          maxArea);
    check(stages::markerCandidatesRobust(grey, width, height, threshold, scratch), width, height,
          minArea, maxArea);
    return 0;
}
