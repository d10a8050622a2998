/*
 * Names the decoder's stages and crops with short fixed strings and turns a diagnostics record
 * into text lines: always the shot line and the stage line, then the best triangle error and the
 * marker list only when they are present.
 */
#include "norrin_visual_code/visual_code_decode_diagnostics.h"

#include <charconv>

namespace norrin {

std::string_view nameOf(VisualCodeStage stage) {
    switch (stage) {
        case VisualCodeStage::init:
            return "init";
        case VisualCodeStage::noImage:
            return "no_image";
        case VisualCodeStage::blobs:
            return "blobs";
        case VisualCodeStage::rsFail:
            return "rs_fail";
        case VisualCodeStage::ok:
            return "ok";
    }
    // Reached only when the value matches no listed enumerator, such as an integer cast to the
    // enum; it reads as "init".
    return "init";
}

std::string_view nameOf(VisualCodeCrop crop) {
    switch (crop) {
        case VisualCodeCrop::center:
            return "center";
        case VisualCodeCrop::full:
            return "full";
        case VisualCodeCrop::tile:
            return "tile";
    }
    // Same fallback for an unlisted crop value, which reads as "full".
    return "full";
}

std::vector<std::string> VisualCodeDecodeDiagnostics::toLines() const {
    const std::string dot = " \u00B7 ";
    std::vector<std::string> lines;
    lines.push_back("Shot #0" + dot + std::to_string(elapsedMs) + "ms" + dot +
                    std::string(nameOf(crop)) + " rot" + std::to_string(rotationIndex) + dot +
                    std::to_string(imageWidth) + "\u00D7" + std::to_string(imageHeight));
    lines.push_back(
        "Stage: " + std::string(nameOf(stage)) + dot + "Otsu=" + std::to_string(threshold) + dot +
        "blobs=" + std::to_string(blobCount) + dot + "triples=" + std::to_string(tripleCount) +
        dot + "RS tries=" + std::to_string(rsAttempts));
    if (bestTripleError) {
        // to_chars ignores the locale: a Qt application sets LC_NUMERIC from the user's locale,
        // under which printf would write a decimal comma.
        char buffer[64];
        // Fixed notation with three decimals, so 0.12345 becomes "0.123".
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, *bestTripleError,
                                           std::chars_format::fixed, 3);
        // to_chars writes no terminator, so the text ends at written.ptr.
        lines.push_back("Best triangle err: " + std::string(buffer, written.ptr));
    }
    if (!blobSummaries.empty()) {
        std::string line = "Markers: ";
        for (std::size_t i = 0; i < blobSummaries.size(); ++i) {
            // The separator goes only between entries, giving "a=1 @2,3 | a=4 @5,6" for two blobs.
            line += (i == 0 ? "" : " | ") + blobSummaries[i];
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace norrin
