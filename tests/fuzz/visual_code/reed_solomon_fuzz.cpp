// ReedSolomon::decode on arbitrary codewords: never throws, and any result is a codeword prefix
// whose re-encoding lies within 12 symbols of the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "norrin_visual_code/reed_solomon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const norrin::ReedSolomon codec;
    if (size > 255) {
        size = 255;
    }
    const std::span<const std::uint8_t> codeword(data, size);
    const auto decoded = codec.decode(codeword);
    if (!decoded) {
        return 0;
    }
    if (decoded->size() + 24 != size) {
        __builtin_trap();
    }
    const auto reencoded = codec.encode(*decoded);
    int distance = 0;
    for (std::size_t i = 0; i < size; ++i) {
        distance += reencoded[i] != codeword[i];
    }
    if (distance > 12) {
        __builtin_trap();
    }
    return 0;
}
