/*
 * Implements a Reed–Solomon code over GF(256). The constructor fills the log and antilog tables,
 * the generator polynomial and the per-power product tables, and the const methods only read them
 * afterwards. encode divides the zero-padded message by the generator and appends the remainder.
 * decode computes syndromes, runs Berlekamp–Massey for a locator, searches its roots for byte
 * positions and repairs them with Forney's formula. It accepts the result only if the repaired
 * codeword's syndromes are all zero.
 */
#include "norrin_visual_code/reed_solomon.h"

#include <algorithm>

namespace norrin {

ReedSolomon::ReedSolomon() {
    // Walks x through α^0 … α^254 by doubling. When bit 7 was set, the shift drops the x^8 term,
    // so only the low byte 0x1D of the field polynomial is folded back in.
    int x = 1;
    for (int i = 0; i < 255; ++i) {
        expTable_[i] = static_cast<std::uint8_t>(x);
        logTable_[x] = static_cast<std::uint8_t>(i);
        const bool high = (x & 0x80) != 0;
        x = (x << 1) & 0xFF;
        if (high) {
            x ^= 0x11D & 0xFF;
        }
    }
    // Zero has no logarithm, so this entry is a placeholder, and multiply tests both operands for
    // zero before using it.
    logTable_[0] = 0;
    // The table repeats with period 255, so two logs (each at most 254) can be added without
    // reducing: multiply indexes at most 508.
    for (int i = 255; i < 512; ++i) {
        expTable_[i] = expTable_[i - 255];
    }
    // Builds the product of (x + α^i) for i = 0 … 23. In characteristic 2 minus equals plus, so
    // each factor is {1, α^i} and the result is monic with 25 coefficients.
    generator_ = {1};
    for (int i = 0; i < kParity; ++i) {
        generator_ = polyMul(generator_, {1, power(i)});
    }
    // One table lookup replaces a log/exp product in the syndrome and root-search inner loops.
    for (int i = 0; i < kParity; ++i) {
        for (int v = 0; v < 256; ++v) {
            timesPower_[i][v] = multiply(static_cast<std::uint8_t>(v), power(i));
        }
    }
}

std::vector<std::uint8_t> ReedSolomon::generatorPoly() const {
    return generator_;
}

ReedSolomon::Poly ReedSolomon::polyAdd(const Poly& p, const Poly& q) {
    Poly r(std::max(p.size(), q.size()), 0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        r[i + r.size() - p.size()] = p[i];
    }
    for (std::size_t i = 0; i < q.size(); ++i) {
        r[i + r.size() - q.size()] ^= q[i];
    }
    return r;
}

ReedSolomon::Poly ReedSolomon::polyMul(const Poly& p, const Poly& q) const {
    Poly r(p.size() + q.size() - 1, 0);
    for (std::size_t j = 0; j < q.size(); ++j) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            r[i + j] ^= multiply(p[i], q[j]);
        }
    }
    return r;
}

ReedSolomon::Poly ReedSolomon::polyScale(const Poly& p, std::uint8_t x) const {
    Poly r(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        r[i] = multiply(p[i], x);
    }
    return r;
}

std::uint8_t ReedSolomon::polyEval(const Poly& p, std::uint8_t x) const {
    std::uint8_t y = p.empty() ? 0 : p[0];
    for (std::size_t i = 1; i < p.size(); ++i) {
        y = multiply(y, x) ^ p[i];
    }
    return y;
}

std::vector<std::uint8_t> ReedSolomon::encode(std::span<const std::uint8_t> message) const {
    std::vector<std::uint8_t> out(message.begin(), message.end());
    // The 24 zero bytes stand for message·x^24, and the loop turns them into its remainder modulo
    // the generator.
    out.resize(message.size() + kParity, 0);
    for (std::size_t j = 0; j < message.size(); ++j) {
        // out[j] is the leading coefficient of the running remainder. Because generator_[0] is 1,
        // subtracting c times the generator shifted to j only changes the next 24 bytes. Example:
        // a one-byte message c ends as c, c·g1 … c·g24, that is c·g(x).
        const std::uint8_t c = out[j];
        if (c != 0) {
            for (int m = 1; m <= kParity; ++m) {
                out[j + m] ^= multiply(generator_[m], c);
            }
        }
    }
    // The loop overwrote later message bytes with partial remainders. Copying the message back
    // leaves message·x^24 plus the remainder, which the generator divides exactly.
    std::copy(message.begin(), message.end(), out.begin());
    return out;
}

std::array<std::uint8_t, ReedSolomon::kParity + 1> ReedSolomon::syndromes(
    std::span<const std::uint8_t> codeword) const {
    // Horner's rule at the 24 points side by side: y_i ← y_i · α^i + c for each byte c.
    std::array<std::uint8_t, kParity> y{};
    for (const std::uint8_t c : codeword) {
        for (int i = 0; i < kParity; ++i) {
            y[i] = timesPower_[i][y[i]] ^ c;
        }
    }
    // Entry 0 stays zero, so synd[k] is the value at α^(k−1) for k = 1 … 24, which is the indexing
    // errorLocator uses.
    std::array<std::uint8_t, kParity + 1> synd{};
    std::copy(y.begin(), y.end(), synd.begin() + 1);
    return synd;
}

ReedSolomon::Poly ReedSolomon::errorLocator(
    const std::array<std::uint8_t, kParity + 1>& synd) const {
    // Berlekamp–Massey on fixed arrays (highest degree first, as in Poly): each polynomial
    // grows by at most one coefficient per step, so 2 + 24 entries hold it.
    constexpr int kMax = kParity + 2;
    std::array<std::uint8_t, kMax> err{1};
    std::array<std::uint8_t, kMax> old{1};
    std::array<std::uint8_t, kMax> next{};
    int errLength = 1;
    int oldLength = 1;
    for (int i = 0; i < kParity; ++i) {
        const int k = i + 1;
        // delta is the discrepancy: how far the current locator misses predicting syndrome k from
        // the earlier ones.
        std::uint8_t delta = synd[k];
        for (int j = 1; j < errLength; ++j) {
            delta ^= multiply(err[errLength - 1 - j], synd[k - j]);
        }
        // Appending a zero at the low-degree end multiplies old by x.
        old[oldLength++] = 0;
        if (delta != 0) {
            // If the shifted old polynomial is longer, the locator's degree must grow: err takes
            // old·delta and old becomes err / delta for later steps.
            if (oldLength > errLength) {
                const std::uint8_t inverseDelta = inverse(delta);
                for (int j = 0; j < oldLength; ++j) {
                    next[j] = multiply(old[j], delta);
                }
                for (int j = 0; j < errLength; ++j) {
                    old[j] = multiply(err[j], inverseDelta);
                }
                std::swap(err, next);
                std::swap(errLength, oldLength);
            }
            // err + old·delta, aligned at the low-degree end.
            const int length = std::max(errLength, oldLength);
            std::array<std::uint8_t, kMax> sum{};
            for (int j = 0; j < errLength; ++j) {
                sum[length - errLength + j] = err[j];
            }
            for (int j = 0; j < oldLength; ++j) {
                sum[length - oldLength + j] ^= multiply(old[j], delta);
            }
            err = sum;
            errLength = length;
        }
    }
    // After trimming, the size minus one is the locator's degree, which decode reads as the error
    // count.
    int first = 0;
    while (first < errLength && err[first] == 0) {
        ++first;
    }
    return Poly(err.begin() + first, err.begin() + errLength);
}

std::optional<std::vector<int>> ReedSolomon::findErrors(const Poly& locator, int n) const {
    const int errors = static_cast<int>(locator.size()) - 1;
    // The reversed locator Σ_j locator[j]·x^j at x = α^i for i = 0 … n−1: term j is carried
    // from one point to the next by one multiplication by α^j (Chien's search).
    if (errors >= kParity) {
        return std::nullopt;  // the decoder never asks: its capacity check stops at 12
    }
    // After the check above, errors is at most 23, so every term fits the array and timesPower_
    // has a row for each j.
    std::array<std::uint8_t, kParity> terms{};
    for (int j = 0; j <= errors; ++j) {
        terms[j] = locator[j];
    }
    std::vector<int> positions;
    for (int i = 0; i < n; ++i) {
        // Too few points left to find all the roots: the count cannot match any more.
        if (static_cast<int>(positions.size()) + (n - i) < errors) {
            return std::nullopt;
        }
        std::uint8_t value = 0;
        for (int j = 0; j <= errors; ++j) {
            value ^= terms[j];
            terms[j] = timesPower_[j][terms[j]];
        }
        if (value == 0) {
            // A root at α^i marks degree i, which is byte n − 1 − i because the first byte has the
            // highest degree. For example, with n = 30 and i = 0 it is byte 29.
            positions.push_back(n - 1 - i);
        }
    }
    // A locator of degree e needs exactly e roots among the n positions, and any other count
    // rejects the word.
    if (static_cast<int>(positions.size()) != errors) {
        return std::nullopt;
    }
    return positions;
}

ReedSolomon::Poly ReedSolomon::errataLocator(const std::vector<int>& degrees) const {
    Poly locator{1};
    for (const int degree : degrees) {
        // The factor (α^d x + 1) vanishes at α^−d, so the product has one root for each given
        // degree.
        locator = polyMul(locator, {power(degree), 1});
    }
    return locator;
}

ReedSolomon::Poly ReedSolomon::errorEvaluator(const Poly& syndReversed, const Poly& locator) const {
    const Poly product = polyMul(syndReversed, locator);
    // Coefficients are highest first, so the product's lowest-degree terms are its tail.
    return Poly(product.end() - static_cast<std::ptrdiff_t>(locator.size()), product.end());
}

bool ReedSolomon::correctErrata(std::vector<std::uint8_t>& codeword,
                                const std::array<std::uint8_t, kParity + 1>& synd,
                                const std::vector<int>& positions) const {
    const int n = static_cast<int>(codeword.size());
    std::vector<int> degrees;
    degrees.reserve(positions.size());
    for (const int position : positions) {
        degrees.push_back(n - 1 - position);
    }
    const Poly locator = errataLocator(degrees);
    // Reversing [0, S1 … S24] gives S(x) = Σ S_k·x^k with a zero constant term.
    const Poly syndReversed(synd.rbegin(), synd.rend());
    const Poly omega = errorEvaluator(syndReversed, locator);
    std::vector<std::uint8_t> x;
    x.reserve(degrees.size());
    for (const int degree : degrees) {
        x.push_back(power(degree));
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Forney: the magnitude is X_i·Ω(X_i^−1) divided by the product over j ≠ i of (1 +
        // X_i^−1·X_j). X_i is a power of α, so it is non-zero and invertible.
        const std::uint8_t xInv = inverse(x[i]);
        std::uint8_t denominator = 1;
        for (std::size_t j = 0; j < x.size(); ++j) {
            if (j != i) {
                denominator = multiply(denominator, 1 ^ multiply(xInv, x[j]));
            }
        }
        // A factor is zero only when two positions have equal X, that is, degrees equal modulo
        // 255.
        if (denominator == 0) {
            return false;
        }
        const std::uint8_t numerator = multiply(polyEval(omega, xInv), x[i]);
        codeword[positions[i]] ^= divide(numerator, denominator);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> ReedSolomon::decode(
    std::span<const std::uint8_t> codeword) const {
    const int n = static_cast<int>(codeword.size());
    if (n < kParity) {
        return std::nullopt;
    }
    const auto synd = syndromes(codeword);
    // If every syndrome is zero, the input is already a codeword and its first n − 24 bytes are
    // returned unchanged.
    if (*std::max_element(synd.begin(), synd.end()) == 0) {
        return std::vector<std::uint8_t>(codeword.begin(), codeword.end() - kParity);
    }
    const Poly locator = errorLocator(synd);
    const int errors = static_cast<int>(locator.size()) - 1;
    // More than 12 errors are beyond what 24 parity symbols can correct.
    if (2 * errors > kParity) {
        return std::nullopt;
    }
    const auto positions = findErrors(locator, n);
    if (!positions) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> corrected(codeword.begin(), codeword.end());
    if (!correctErrata(corrected, synd, *positions)) {
        return std::nullopt;
    }
    // An error pattern beyond capacity can still produce roots and magnitudes that miss a
    // codeword. Rechecking the syndromes rejects such a result.
    const auto check = syndromes(corrected);
    if (*std::max_element(check.begin(), check.end()) != 0) {
        return std::nullopt;
    }
    // Only the message part is returned; for example, a 30-byte codeword yields 6 bytes.
    corrected.resize(static_cast<std::size_t>(n - kParity));
    return corrected;
}

}  // namespace norrin
