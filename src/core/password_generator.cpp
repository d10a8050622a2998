/*
 * Builds passwords one character at a time, each drawn uniformly from kPasswordAlphabet by a
 * pluggable source, secureRandomBelow by default.
 */
#include "core/password_generator.h"

#include "core/crypto_basics.h"

namespace corvane {

std::string generatePassword(std::size_t length) {
    return generatePasswordWith(secureRandomBelow, length);
}

std::string generatePasswordWith(const UniformRandom& random, std::size_t length) {
    std::string password;
    password.reserve(length);
    const auto alphabetSize = static_cast<std::uint32_t>(kPasswordAlphabet.size());
    for (std::size_t i = 0; i < length; ++i) {
        // The source must return a value below alphabetSize, 65, to index inside the alphabet.
        password.push_back(kPasswordAlphabet[random(alphabetSize)]);
    }
    return password;
}

}  // namespace corvane
