/*
 * Converts between a fixed-length packet and the bit stream of the circular code, with
 * Reed-Solomon protection in the held codec. Encoding checks the length, lets the codec add parity
 * and spreads each codeword byte into bits, most significant first. Decoding packs the bits back
 * into bytes in the same order and lets the codec correct them. It then rejects results of the
 * wrong length and the all-zero packet. The vector<bool> overload copies the bits into a
 * byte-per-bit array and delegates.
 */
#include "norrin_visual_code/visual_code_encoder.h"

#include <algorithm>
#include <array>
#include <string>

#include "norrin_visual_code/visual_code_error.h"

namespace norrin {

std::vector<bool> VisualCodeEncoder::encodeToBits(std::span<const std::uint8_t> blob) const {
    if (blob.size() != kPacketBytes) {
        throw VisualCodeArgumentError("Blob must be " + std::to_string(kPacketBytes) +
                                      " bytes, got " + std::to_string(blob.size()));
    }
    const std::vector<std::uint8_t> codeword = codec_.encode(blob);
    std::vector<bool> bits;
    bits.reserve(kBits);
    // Most significant bit first: for example, byte 0xA0 gives 1, 0, 1, 0, 0, 0, 0, 0.
    for (const std::uint8_t byte : codeword) {
        for (int j = 0; j < 8; ++j) {
            bits.push_back(((byte >> (7 - j)) & 1) != 0);
        }
    }
    return bits;
}

std::optional<std::vector<std::uint8_t>> VisualCodeEncoder::decodeFromBits(
    const std::vector<bool>& bits) const {
    if (bits.size() < kBits) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kBits> plain{};
    // Only the first kBits are copied, so any extra bits are dropped here.
    for (std::size_t i = 0; i < kBits; ++i) {
        plain[i] = bits[i] ? 1 : 0;
    }
    return decodeFromBits(std::span<const std::uint8_t>(plain));
}

std::optional<std::vector<std::uint8_t>> VisualCodeEncoder::decodeFromBits(
    std::span<const std::uint8_t> bits) const {
    if (bits.size() < kBits) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kCodewordBytes> codeword{};
    for (std::size_t b = 0; b < kCodewordBytes; ++b) {
        std::uint8_t byte = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            // Mirrors encodeToBits: bit 8·b is the top bit of byte b, and any non-zero value
            // counts as 1.
            byte = static_cast<std::uint8_t>((byte << 1) | (bits[8 * b + j] != 0 ? 1 : 0));
        }
        codeword[b] = byte;
    }
    auto decoded = codec_.decode(codeword);
    if (!decoded || decoded->size() != kPacketBytes) {
        return std::nullopt;
    }
    // The all-zero codeword lies within 12 bytes of any sampling that saw almost no large dots
    // (a blank or misplaced fit), so it would be "corrected" into a packet no code ever carries.
    if (std::all_of(decoded->begin(), decoded->end(), [](std::uint8_t b) { return b == 0; })) {
        return std::nullopt;
    }
    return decoded;
}

}  // namespace norrin
