// decodeDetailed on arbitrary bytes: the image readers and the whole decoder must never crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "norrin_visual_code/visual_code_error.h"
#include "norrin_visual_code/visual_code_image_io.h"

// Every step of the search runs within the first few dozen Reed-Solomon attempts; the thousands
// more a hopeless picture costs repeat the same code and would keep the fuzzer below a thousand
// inputs a minute.
constexpr int kAttemptLimit = 48;
// Likewise a few tiles run every step of the tile search; the dozens more repeat it.
constexpr int kTileLimit = 3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
    decoder.setAttemptLimit(kAttemptLimit);
    decoder.setTileLimit(kTileLimit);
    try {
        const auto result = decoder.decodeDetailed(std::span<const std::uint8_t>(data, size));
        if (result.payload && result.payload->size() != 77) {
            __builtin_trap();
        }
    } catch (const norrin::VisualCodeImageError&) {
        // A recognised but damaged file is reported to the caller.
    }
    return 0;
}
