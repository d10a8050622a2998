#pragma once

#include <cmath>

namespace norrin {

// Rounds half away from zero to an integer, the rounding rule of the whole codec.
inline long roundHalfAway(double value) {
    return std::lround(value);
}

// Clamps an integer into 0 … 255.
inline int clampByte(long value) {
    return value < 0 ? 0 : (value > 255 ? 255 : static_cast<int>(value));
}

}  // namespace norrin
