#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace norrin {

// Reed-Solomon over GF(256) (polynomial 0x11D, generator 2) with 24 parity symbols: systematic
// encoding and errors-only decoding (syndromes, Berlekamp–Massey, root search, Forney).
// Polynomials are coefficient lists, highest degree first. Read-only after construction.
class ReedSolomon {
  public:
    // Number of parity symbols appended by encode (corrects up to 12 symbol errors).
    static constexpr int kParity = 24;

    // Builds the exponent and logarithm tables.
    ReedSolomon();

    // The message followed by its 24 parity bytes; the message length k must satisfy k + 24 ≤ 255.
    std::vector<std::uint8_t> encode(std::span<const std::uint8_t> message) const;
    // The corrected first n − 24 bytes of an n-byte codeword, or nothing when it cannot be
    // corrected. Never throws for bad data.
    std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> codeword) const;

    // The generator polynomial (x − α^0)…(x − α^23), highest degree first (25 coefficients).
    std::vector<std::uint8_t> generatorPoly() const;

    // Field product.
    std::uint8_t multiply(std::uint8_t a, std::uint8_t b) const {
        return (a == 0 || b == 0) ? 0 : expTable_[logTable_[a] + logTable_[b]];
    }
    // Multiplicative inverse of a non-zero element.
    std::uint8_t inverse(std::uint8_t a) const { return expTable_[255 - logTable_[a]]; }
    // Field quotient a / b for non-zero b.
    std::uint8_t divide(std::uint8_t a, std::uint8_t b) const {
        return a == 0 ? 0 : expTable_[(logTable_[a] - logTable_[b] + 255) % 255];
    }
    // α^i, where the generator α is 2.
    std::uint8_t power(int i) const { return expTable_[(i * logTable_[2]) % 255]; }

  private:
    using Poly = std::vector<std::uint8_t>;

    // Sum of two polynomials aligned at the low-degree end.
    static Poly polyAdd(const Poly& p, const Poly& q);
    // Product of two polynomials.
    Poly polyMul(const Poly& p, const Poly& q) const;
    // p scaled by a field element.
    Poly polyScale(const Poly& p, std::uint8_t x) const;
    // Horner evaluation of p at x.
    std::uint8_t polyEval(const Poly& p, std::uint8_t x) const;
    // [0, r(α^0), …, r(α^23)].
    std::array<std::uint8_t, kParity + 1> syndromes(std::span<const std::uint8_t> codeword) const;
    // Berlekamp–Massey error locator, leading zeros removed.
    Poly errorLocator(const std::array<std::uint8_t, kParity + 1>& synd) const;
    // Error positions (byte indexes) from the locator's roots, or nothing on a root-count mismatch.
    std::optional<std::vector<int>> findErrors(const Poly& locator, int n) const;
    // Locator of the given coefficient degrees.
    Poly errataLocator(const std::vector<int>& degrees) const;
    // Ω = S(x)·Λ(x) mod x^len(Λ).
    Poly errorEvaluator(const Poly& syndReversed, const Poly& locator) const;
    // Forney correction in place; false when a denominator vanishes.
    bool correctErrata(std::vector<std::uint8_t>& codeword,
                       const std::array<std::uint8_t, kParity + 1>& synd,
                       const std::vector<int>& positions) const;

    std::array<std::uint8_t, 512> expTable_{};  // α^i for i = 0 … 511 (period 255)
    std::array<std::uint8_t, 256> logTable_{};  // log_α of each non-zero element
    Poly generator_;                            // cached generator polynomial
    // timesPower_[i][v] = v · α^i: Horner steps of the syndromes and Chien's search.
    std::array<std::array<std::uint8_t, 256>, kParity> timesPower_{};
};

}  // namespace norrin
