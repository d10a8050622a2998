#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// The characters generated passwords are drawn from: letters and digits without the look-alikes
// l, I, O, 0 and 1, and eight symbols. 65 characters.
inline constexpr std::string_view kPasswordAlphabet =
    "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%*?-";
inline constexpr std::size_t kGeneratedPasswordLength = 20;

// A source of uniform integers in [0, bound).
using UniformRandom = std::function<std::uint32_t(std::uint32_t bound)>;

// A password of `length` characters, each drawn independently and uniformly from the alphabet
// with the secure random source.
std::string generatePassword(std::size_t length = kGeneratedPasswordLength);
// The same with another source of uniform integers (tests check the drawing with it).
std::string generatePasswordWith(const UniformRandom& random, std::size_t length);

}  // namespace corvane
