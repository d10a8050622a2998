#include "norrin_visual_code/reed_solomon.h"

#include <algorithm>

namespace norrin {

ReedSolomon::ReedSolomon() {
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
    logTable_[0] = 0;
    for (int i = 255; i < 512; ++i) {
        expTable_[i] = expTable_[i - 255];
    }
    generator_ = {1};
    for (int i = 0; i < kParity; ++i) {
        generator_ = polyMul(generator_, {1, power(i)});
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
    out.resize(message.size() + kParity, 0);
    for (std::size_t j = 0; j < message.size(); ++j) {
        const std::uint8_t c = out[j];
        if (c != 0) {
            for (int m = 1; m <= kParity; ++m) {
                out[j + m] ^= multiply(generator_[m], c);
            }
        }
    }
    std::copy(message.begin(), message.end(), out.begin());
    return out;
}

std::array<std::uint8_t, ReedSolomon::kParity + 1> ReedSolomon::syndromes(
    std::span<const std::uint8_t> codeword) const {
    std::array<std::uint8_t, kParity + 1> synd{};
    for (int i = 0; i < kParity; ++i) {
        const std::uint8_t x = power(i);
        std::uint8_t y = 0;
        for (const std::uint8_t c : codeword) {
            y = multiply(y, x) ^ c;
        }
        synd[i + 1] = y;
    }
    return synd;
}

ReedSolomon::Poly ReedSolomon::errorLocator(
    const std::array<std::uint8_t, kParity + 1>& synd) const {
    Poly err{1};
    Poly old{1};
    for (int i = 0; i < kParity; ++i) {
        const int k = i + 1;
        std::uint8_t delta = synd[k];
        for (std::size_t j = 1; j < err.size(); ++j) {
            delta ^= multiply(err[err.size() - 1 - j], synd[k - j]);
        }
        old.push_back(0);
        if (delta != 0) {
            if (old.size() > err.size()) {
                Poly next = polyScale(old, delta);
                old = polyScale(err, inverse(delta));
                err = std::move(next);
            }
            err = polyAdd(err, polyScale(old, delta));
        }
    }
    const auto first = std::find_if(err.begin(), err.end(), [](std::uint8_t c) { return c != 0; });
    err.erase(err.begin(), first);
    return err;
}

std::optional<std::vector<int>> ReedSolomon::findErrors(const Poly& locator, int n) const {
    const int errors = static_cast<int>(locator.size()) - 1;
    Poly reversed(locator.rbegin(), locator.rend());
    std::vector<int> positions;
    for (int i = 0; i < n; ++i) {
        if (polyEval(reversed, power(i)) == 0) {
            positions.push_back(n - 1 - i);
        }
    }
    if (static_cast<int>(positions.size()) != errors) {
        return std::nullopt;
    }
    return positions;
}

ReedSolomon::Poly ReedSolomon::errataLocator(const std::vector<int>& degrees) const {
    Poly locator{1};
    for (const int degree : degrees) {
        locator = polyMul(locator, {power(degree), 1});
    }
    return locator;
}

ReedSolomon::Poly ReedSolomon::errorEvaluator(const Poly& syndReversed, const Poly& locator) const {
    const Poly product = polyMul(syndReversed, locator);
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
    const Poly syndReversed(synd.rbegin(), synd.rend());
    const Poly omega = errorEvaluator(syndReversed, locator);
    std::vector<std::uint8_t> x;
    x.reserve(degrees.size());
    for (const int degree : degrees) {
        x.push_back(power(degree));
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::uint8_t xInv = inverse(x[i]);
        std::uint8_t denominator = 1;
        for (std::size_t j = 0; j < x.size(); ++j) {
            if (j != i) {
                denominator = multiply(denominator, 1 ^ multiply(xInv, x[j]));
            }
        }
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
    if (*std::max_element(synd.begin(), synd.end()) == 0) {
        return std::vector<std::uint8_t>(codeword.begin(), codeword.end() - kParity);
    }
    const Poly locator = errorLocator(synd);
    const int errors = static_cast<int>(locator.size()) - 1;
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
    const auto check = syndromes(corrected);
    if (*std::max_element(check.begin(), check.end()) != 0) {
        return std::nullopt;
    }
    corrected.resize(static_cast<std::size_t>(n - kParity));
    return corrected;
}

}  // namespace norrin
