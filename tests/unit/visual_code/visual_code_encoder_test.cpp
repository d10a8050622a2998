/*
 * Checks that the encoder turns a 77-byte packet into 808 bits: the packet's bytes, then the 24
 * parity bytes of its Reed–Solomon codeword, each byte with its most significant bit first. It
 * also checks that decoding reverses this. Wrong packet lengths must throw an argument error with
 * an exact message, bit lists that are too short decode to nothing, and surplus bits are ignored.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_error.h"

namespace norrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a 77-byte packet from the seed, so each test sees the same bytes on every run, then
// overwrites the first four bytes with a fixed ASCII prefix.
Bytes samplePacket(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes packet(77);
    for (auto& b : packet) {
        b = static_cast<std::uint8_t>(rng() & 0xFF);
    }
    packet[0] = 'C';
    packet[1] = 'R';
    packet[2] = 'V';
    packet[3] = 'N';
    return packet;
}

TEST(VisualCodeEncoder, BitsArePacketThenParityMostSignificantFirst) {
    const VisualCodeEncoder encoder;
    const Bytes packet = samplePacket(1);
    const std::vector<bool> bits = encoder.encodeToBits(packet);
    // 808 = (77 + 24) × 8: the packet bytes plus the codeword's parity bytes.
    ASSERT_EQ(bits.size(), 808u);
    for (std::size_t b = 0; b < 77; ++b) {
        for (int j = 0; j < 8; ++j) {
            // Bit j of byte b sits at index 8b + j and holds (byte >> (7 − j)) & 1, so j = 0 is
            // the byte's top bit.
            ASSERT_EQ(bits[8 * b + j], ((packet[b] >> (7 - j)) & 1) != 0) << b << ":" << j;
        }
    }
    // 'C' = 0x43 = 01000011.
    const std::vector<bool> first(bits.begin(), bits.begin() + 8);
    EXPECT_EQ(first, (std::vector<bool>{false, true, false, false, false, false, true, true}));
    // The parity bits are those of the Reed-Solomon codeword.
    const Bytes codeword = encoder.codec().encode(packet);
    for (std::size_t b = 77; b < 101; ++b) {
        for (int j = 0; j < 8; ++j) {
            ASSERT_EQ(bits[8 * b + j], ((codeword[b] >> (7 - j)) & 1) != 0);
        }
    }
}

TEST(VisualCodeEncoder, WrongPacketLengthsAreArgumentErrors) {
    const VisualCodeEncoder encoder;
    const struct {
        std::size_t length;
        const char* message;
    } cases[] = {{76, "Blob must be 77 bytes, got 76"},
                 {78, "Blob must be 77 bytes, got 78"},
                 {0, "Blob must be 77 bytes, got 0"}};
    for (const auto& c : cases) {
        try {
            encoder.encodeToBits(Bytes(c.length, 1));
            ADD_FAILURE() << "no error for " << c.length;
        } catch (const VisualCodeArgumentError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(VisualCodeEncoder, DecodeFromBitsRoundTripsAndCorrects) {
    const VisualCodeEncoder encoder;
    const Bytes packet = samplePacket(2);
    std::vector<bool> bits = encoder.encodeToBits(packet);
    EXPECT_EQ(encoder.decodeFromBits(bits), packet);

    std::vector<bool> shortBits(bits.begin(), bits.end() - 1);
    EXPECT_FALSE(encoder.decodeFromBits(shortBits).has_value());
    EXPECT_FALSE(encoder.decodeFromBits(std::vector<bool>{}).has_value());

    std::vector<bool> longer = bits;
    longer.insert(longer.end(), 91, true);  // bits past 808 are ignored
    EXPECT_EQ(encoder.decodeFromBits(longer), packet);

    // One flipped bit in each of 12 bytes is corrected; whole bytes inverted in 13 are not.
    std::vector<bool> damaged = bits;
    for (int b = 0; b < 12; ++b) {
        // Bit 3 is flipped in bytes 0, 8, …, 88. That makes twelve distinct damaged bytes, the
        // most that 24 parity bytes can correct.
        damaged[8 * (b * 8) + 3] = !damaged[8 * (b * 8) + 3];
    }
    EXPECT_EQ(encoder.decodeFromBits(damaged), packet);
    std::vector<bool> ruined = bits;
    for (int b = 0; b < 13; ++b) {
        for (int j = 0; j < 8; ++j) {
            // Bytes 0, 7, …, 84 are fully inverted. That is thirteen byte errors, one past the
            // limit, so the decoder may return nothing or some other 77-byte result.
            ruined[8 * (b * 7) + j] = !ruined[8 * (b * 7) + j];
        }
    }
    const auto result = encoder.decodeFromBits(ruined);
    EXPECT_TRUE(!result || result->size() == 77u);
    EXPECT_NE(result, std::optional<Bytes>(packet));
}

}  // namespace
}  // namespace norrin
