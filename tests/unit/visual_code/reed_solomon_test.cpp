/*
 * Checks the Reed-Solomon codec against an independent bit-by-bit GF(256) multiplication that uses
 * the reducing polynomial 0x11D. The tests cover the generator polynomial, field operations, and
 * systematic encoding with 24 parity bytes whose roots α^0 to α^23 all evaluate to zero. They also
 * check correction of up to 12 byte errors and behaviour beyond that capacity. Random data comes
 * from fixed-seed mt19937 generators, so every run repeats the same cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "norrin_visual_code/reed_solomon.h"

namespace norrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Field multiplication done bit by bit, independent of the codec's tables.
std::uint8_t slowMultiply(std::uint8_t a, std::uint8_t b) {
    // Shift-and-add multiplication that reduces by 0x11D whenever x reaches bit 8. For example,
    // 128 · 2: x doubles to 0x100, reduces to 0x1D, and the second bit of b adds it, giving 0x1D.
    unsigned result = 0;
    unsigned x = a;
    while (b != 0) {
        if (b & 1) {
            result ^= x;
        }
        b >>= 1;
        x <<= 1;
        if (x & 0x100) {
            x ^= 0x11D;
        }
    }
    return static_cast<std::uint8_t>(result);
}

// r(α^i) by Horner's rule with the independent multiplication.
std::uint8_t evaluateAtPower(const Bytes& codeword, int i) {
    // x becomes α^i = 2^i by i doublings. Horner's rule then treats the first codeword byte as the
    // highest-degree coefficient, so a codeword divisible by the generator gives 0.
    std::uint8_t x = 1;
    for (int k = 0; k < i; ++k) {
        x = slowMultiply(x, 2);
    }
    std::uint8_t y = 0;
    for (const std::uint8_t c : codeword) {
        y = slowMultiply(y, x) ^ c;
    }
    return y;
}

Bytes randomBytes(std::mt19937& rng, std::size_t n) {
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng() & 0xFF);
    }
    return out;
}

// Changes `count` distinct bytes of the codeword to different values.
void corrupt(Bytes& codeword, int count, std::mt19937& rng) {
    std::set<std::size_t> positions;
    while (static_cast<int>(positions.size()) < count) {
        // The set keeps positions distinct, so count must not exceed the codeword's size or this
        // loop never ends.
        positions.insert(rng() % codeword.size());
    }
    for (const std::size_t p : positions) {
        // XOR with 1 to 255, never 0, so every chosen byte really changes.
        codeword[p] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    }
}

TEST(ReedSolomon, GeneratorPolynomialCoefficients) {
    const ReedSolomon rs;
    // 25 coefficients with a leading 1: the monic generator of degree 24.
    const Bytes expected = {1,   122, 118, 169, 70,  178, 237, 216, 102, 115, 150, 229, 73,
                            130, 72,  61,  43,  206, 1,   237, 247, 127, 217, 144, 117};
    EXPECT_EQ(rs.generatorPoly(), expected);
}

TEST(ReedSolomon, FieldOperationsAgreeWithBitwiseArithmetic) {
    const ReedSolomon rs;
    for (int a = 0; a < 256; ++a) {
        // Stepping b by 7 covers 37 values for each a. Division is checked by multiplying back,
        // and the inverse by the independent multiplication.
        for (int b = 0; b < 256; b += 7) {
            ASSERT_EQ(rs.multiply(a, b), slowMultiply(a, b)) << a << "*" << b;
            if (b != 0) {
                ASSERT_EQ(rs.multiply(rs.divide(a, b), b), a);
            }
        }
        if (a != 0) {
            ASSERT_EQ(slowMultiply(a, rs.inverse(a)), 1);
        }
    }
    EXPECT_EQ(rs.power(0), 1);
    // α^8 is 0x1D, because x^8 reduces modulo 0x11D to x^4 + x^3 + x^2 + 1.
    EXPECT_EQ(rs.power(8), 0x1D);
}

TEST(ReedSolomon, EncodeIsSystematicAndEveryRootVanishes) {
    const ReedSolomon rs;
    const Bytes zeros(77, 0);
    // An all-zero message of 77 bytes encodes to 101 zeros: 77 data bytes plus 24 parity bytes.
    EXPECT_EQ(rs.encode(zeros), Bytes(101, 0));

    std::mt19937 rng(7);
    // 231 + 24 = 255, the longest codeword GF(256) allows.
    for (const std::size_t k : {1u, 20u, 77u, 231u}) {
        const Bytes message = randomBytes(rng, k);
        const Bytes codeword = rs.encode(message);
        ASSERT_EQ(codeword.size(), k + 24);
        EXPECT_TRUE(std::equal(message.begin(), message.end(), codeword.begin()));
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(evaluateAtPower(codeword, i), 0) << "k=" << k << " root " << i;
        }
    }
}

TEST(ReedSolomon, CorrectsUpToTwelveCorruptedBytesAnywhere) {
    const ReedSolomon rs;
    std::mt19937 rng(2024);
    // 0 to 12 errors, since 24 parity bytes correct at most 24 / 2 = 12 unknown byte errors.
    for (int errors = 0; errors <= 12; ++errors) {
        for (int trial = 0; trial < 40; ++trial) {
            const Bytes message = randomBytes(rng, 77);
            Bytes received = rs.encode(message);
            corrupt(received, errors, rng);
            const auto decoded = rs.decode(received);
            ASSERT_TRUE(decoded.has_value()) << errors << " errors, trial " << trial;
            ASSERT_EQ(*decoded, message) << errors << " errors, trial " << trial;
        }
    }
    // Errors confined to the parity part, and to the first and last byte.
    const Bytes message = randomBytes(rng, 77);
    Bytes parityOnly = rs.encode(message);
    // Parity occupies bytes 77 to 100; this flips its last 12 bytes.
    for (int i = 89; i < 101; ++i) {
        parityOnly[i] ^= 0x5A;
    }
    EXPECT_EQ(rs.decode(parityOnly), message);
    Bytes ends = rs.encode(message);
    ends.front() ^= 0xFF;
    ends.back() ^= 0x01;
    EXPECT_EQ(rs.decode(ends), message);
}

TEST(ReedSolomon, BeyondCapacityNeverThrowsNorReturnsAWrongLength) {
    const ReedSolomon rs;
    std::mt19937 rng(99);
    int failures = 0;
    for (int trial = 0; trial < 600; ++trial) {
        // 13 to 72 errors, always past the correction capacity.
        const int errors = 13 + static_cast<int>(rng() % 60);
        const Bytes message = randomBytes(rng, 77);
        Bytes received = rs.encode(message);
        corrupt(received, errors, rng);
        std::optional<Bytes> decoded;
        ASSERT_NO_THROW(decoded = rs.decode(received));
        if (!decoded) {
            ++failures;
            continue;
        }
        // A rare miscorrection lands on another valid codeword, still 77 bytes.
        ASSERT_EQ(decoded->size(), 77u);
        const Bytes reencoded = rs.encode(*decoded);
        int distance = 0;
        // A returned message must re-encode within 12 bytes of what was received, that is, inside
        // the decoder's correction radius.
        for (std::size_t i = 0; i < received.size(); ++i) {
            distance += reencoded[i] != received[i];
        }
        EXPECT_LE(distance, 12);
    }
    // At least 501 of the 600 trials must be reported as failures rather than miscorrected.
    EXPECT_GT(failures, 500);
}

TEST(ReedSolomon, DecodeHandlesOtherLengths) {
    const ReedSolomon rs;
    std::mt19937 rng(3);
    const Bytes message = randomBytes(rng, 30);
    Bytes codeword = rs.encode(message);
    // A 30-byte message makes a 54-byte codeword, so other lengths decode too. Ten bytes are fewer
    // than the parity and give nothing, while 24 zero bytes decode to an empty message.
    codeword[4] ^= 0x10;
    EXPECT_EQ(rs.decode(codeword), message);
    EXPECT_FALSE(rs.decode(Bytes(10, 1)).has_value());
    EXPECT_EQ(rs.decode(Bytes(24, 0)), Bytes());
}

}  // namespace
}  // namespace norrin
