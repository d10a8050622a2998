#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "norrin_visual_code/reed_solomon.h"

namespace norrin {

// Turns a 77-byte packet into the 808-bit stream of the circular code and back.
class VisualCodeEncoder {
  public:
    // Length of the packet every circular code carries.
    static constexpr std::size_t kPacketBytes = 77;
    // Length of the protected codeword (packet + 24 parity bytes).
    static constexpr std::size_t kCodewordBytes = kPacketBytes + ReedSolomon::kParity;
    // Number of bits of the codeword.
    static constexpr std::size_t kBits = kCodewordBytes * 8;

    // Builds the Reed-Solomon tables.
    VisualCodeEncoder() = default;

    // The 808 bits of encode(blob), each byte most significant bit first. Throws
    // VisualCodeArgumentError unless the blob holds exactly 77 bytes.
    std::vector<bool> encodeToBits(std::span<const std::uint8_t> blob) const;
    // Packs bits 0 … 807 into 101 bytes and corrects them: the 77 packet bytes, or nothing when
    // fewer than 808 bits are given or the codeword cannot be corrected. Later bits are ignored.
    // A correction to the all-zero packet counts as no result: no code carries it, and any
    // sampling with at most 12 non-zero bytes would otherwise "decode" to it.
    std::optional<std::vector<std::uint8_t>> decodeFromBits(const std::vector<bool>& bits) const;
    // The same on a plain byte-per-bit buffer (non-zero = 1), used by the decoder's hot path.
    std::optional<std::vector<std::uint8_t>> decodeFromBits(
        std::span<const std::uint8_t> bits) const;

    // The Reed-Solomon codec this encoder holds.
    const ReedSolomon& codec() const { return codec_; }

  private:
    ReedSolomon codec_;  // field tables, built once per encoder
};

}  // namespace norrin
