// decodeLuminanceDetailed on arbitrary grey buffers and sizes: the first two bytes choose the
// width (1 … 256), the rest is the picture (its height follows from the length).
#include <cstddef>
#include <cstdint>
#include <span>

#include "norrin_visual_code/visual_code_decoder.h"
#include "norrin_visual_code/visual_code_error.h"

// Every step of the search runs within the first few dozen Reed-Solomon attempts; the thousands
// more a hopeless picture costs repeat the same code and would keep the fuzzer below a thousand
// inputs a minute.
constexpr int kAttemptLimit = 48;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int width = 1 + ((data[0] | (data[1] << 8)) % 256);
    const std::span<const std::uint8_t> grey(data + 2, size - 2);
    const int height = static_cast<int>(grey.size() / static_cast<std::size_t>(width));
    norrin::VisualCodeDecoder decoder;
    decoder.setAttemptLimit(kAttemptLimit);
    try {
        const auto result = decoder.decodeLuminanceDetailed(grey, width, height);
        if (result.payload && result.payload->size() != 77) {
            __builtin_trap();
        }
    } catch (const norrin::VisualCodeArgumentError&) {
        // Zero height: the caller's contract is broken and said so.
    }
    return 0;
}
