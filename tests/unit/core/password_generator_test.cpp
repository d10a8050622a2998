#include <gtest/gtest.h>

#include <array>

#include "core/crypto_basics.h"
#include "core/password_generator.h"

namespace corvane {
namespace {

// Pearson's chi-square statistic of the character counts over many generated characters.
double chiSquareOverAlphabet(const UniformRandom& random, std::size_t passwords) {
    std::array<std::size_t, 256> counts{};
    for (std::size_t i = 0; i < passwords; ++i) {
        for (char c : generatePasswordWith(random, kGeneratedPasswordLength)) {
            ++counts[static_cast<unsigned char>(c)];
        }
    }
    const double expected =
        static_cast<double>(passwords * kGeneratedPasswordLength) / kPasswordAlphabet.size();
    double chiSquare = 0;
    for (char c : kPasswordAlphabet) {
        const double diff = static_cast<double>(counts[static_cast<unsigned char>(c)]) - expected;
        chiSquare += diff * diff / expected;
    }
    return chiSquare;
}

// 64 degrees of freedom: the 99.9999th percentile is about 140, so a fair source fails this bound
// about once in a million runs, while the byte-modulo bias of a 65-character alphabet scores
// in the thousands.
constexpr double kChiSquareBound = 150.0;
constexpr std::size_t kPasswords = 32'500;  // 650,000 characters, 10,000 expected per character

TEST(PasswordGenerator, TwentyCharactersFromTheAlphabet) {
    EXPECT_EQ(kPasswordAlphabet.size(), 65u);
    for (char lookAlike : {'l', 'I', 'O', '0', '1'}) {
        EXPECT_EQ(kPasswordAlphabet.find(lookAlike), std::string_view::npos);
    }
    for (int i = 0; i < 200; ++i) {
        const std::string password = generatePassword();
        ASSERT_EQ(password.size(), 20u);
        EXPECT_EQ(password.find_first_not_of(kPasswordAlphabet), std::string::npos) << password;
    }
    EXPECT_NE(generatePassword(), generatePassword());
}

TEST(PasswordGenerator, DrawsUniformlyWhereAModuloDrawIsBiased) {
    EXPECT_LT(chiSquareOverAlphabet(secureRandomBelow, kPasswords), kChiSquareBound);

    const UniformRandom byteModulo = [](std::uint32_t bound) {
        const Bytes byte = secureRandomBytes(1);
        return static_cast<std::uint32_t>(byte[0] % bound);
    };
    EXPECT_GT(chiSquareOverAlphabet(byteModulo, kPasswords), kChiSquareBound);
}

}  // namespace
}  // namespace corvane
