#pragma once

#include <cmath>

namespace norrin {

// Rounds half away from zero to an integer, the rounding rule of the whole codec (std::lround's
// result). Inline for the pixel loops: below 2^52 in magnitude the fraction value − trunc(value)
// is exact, so comparing it with one half decides exactly; larger values and NaN take lround.
inline long roundHalfAway(double value) {
    if (!(std::fabs(value) < 4503599627370496.0)) {
        return std::lround(value);
    }
    const long whole = static_cast<long>(value);
    const double fraction = value - static_cast<double>(whole);
    return fraction >= 0.5 ? whole + 1 : (fraction <= -0.5 ? whole - 1 : whole);
}

// Clamps an integer into 0 … 255.
inline int clampByte(long value) {
    return value < 0 ? 0 : (value > 255 ? 255 : static_cast<int>(value));
}

// Rounds half away from zero, mapping non-finite or huge values far outside any image, so a wild
// geometric fit yields coordinates the pixel loops clip rather than undefined conversions.
inline long safeRound(double value) {
    constexpr double kFar = 1e9;
    if (!(value > -kFar)) {  // also catches NaN
        return static_cast<long>(-kFar);
    }
    if (value > kFar) {
        return static_cast<long>(kFar);
    }
    return roundHalfAway(value);
}

}  // namespace norrin
