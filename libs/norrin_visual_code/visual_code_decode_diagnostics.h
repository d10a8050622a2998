#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norrin {

// How far the reported attempt got.
enum class VisualCodeStage {
    init,     // nothing tried yet
    noImage,  // the bytes are not an image
    blobs,    // fewer than three marker blobs
    rsFail,   // triples were tried, no sampling decoded
    ok,       // decoded
};

// Which part of the frame an attempt analysed.
enum class VisualCodeCrop {
    center,  // the centred square of 72% of the shorter side
    full,    // the whole frame
    tile,    // one of the overlapping tiles searched for a smaller code when both above fail
};

// The name the diagnostic lines use ("init", "no_image", "blobs", "rs_fail", "ok").
std::string_view nameOf(VisualCodeStage stage);
// The name the diagnostic lines use ("center", "full", "tile").
std::string_view nameOf(VisualCodeCrop crop);

// What the decoder saw during its last reported attempt; an immutable value once returned.
struct VisualCodeDecodeDiagnostics {
    VisualCodeStage stage = VisualCodeStage::init;
    VisualCodeCrop crop = VisualCodeCrop::full;  // the crop of the attempt
    int rotationIndex = 0;                       // quarter turns of the attempt, 0 … 3
    int imageWidth = 0;                          // width of the attempt's grey image
    int imageHeight = 0;                         // height of the attempt's grey image
    int threshold = 0;                           // Otsu threshold of the last sampling step
    int blobCount = 0;                       // merged marker blobs (at most 8) in the grey image
    std::vector<std::string> blobSummaries;  // up to six "a=AREA @X,Y" entries, blob order
    int tripleCount = 0;                     // marker triples chosen (at most 6)
    std::optional<double> bestTripleError;   // smallest triangle-shape error tried so far
    int rsAttempts = 0;                      // Reed-Solomon decodes run in this rotation
    std::int64_t elapsedMs = 0;              // milliseconds since the decode job started

    // The human-readable diagnostic lines (two to four).
    std::vector<std::string> toLines() const;
};

// The outcome of one decode: the 77-byte packet, or none, with what the decoder saw.
struct VisualCodeDecodeResult {
    std::optional<std::vector<std::uint8_t>> payload;  // the decoded packet, exactly 77 bytes
    VisualCodeDecodeDiagnostics diagnostics;           // the reported attempt's diagnostics
};

}  // namespace norrin
