#pragma once

// Small image helpers for the decoder tests: packets, rasters and the distortions a camera adds.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_image.h"
#include "norrin_visual_code/visual_code_raster.h"

namespace norrin::test {

using Bytes = std::vector<std::uint8_t>;

// A deterministic 77-byte packet starting with the given magic.
inline Bytes packet(unsigned seed, const char* magic = "CRVN") {
    std::mt19937 rng(seed);
    Bytes out(77);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng() & 0xFF);
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(magic[i]);
    }
    return out;
}

// The raster of a packet.
inline VisualCodeRgbImage raster(const Bytes& blob, int size) {
    return VisualCodeRaster::render(VisualCodeEncoder().encodeToBits(blob), size);
}

// A blank RGB image of one colour.
inline VisualCodeRgbImage blank(int width, int height, std::uint8_t value) {
    return {width, height, Bytes(static_cast<std::size_t>(width) * height * 3, value)};
}

// The image turned clockwise by a quarter.
inline VisualCodeRgbImage turnQuarter(const VisualCodeRgbImage& in) {
    VisualCodeRgbImage out = blank(in.height, in.width, 0);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            const int nx = in.height - 1 - y;
            const int ny = x;
            for (int c = 0; c < 3; ++c) {
                out.pixels[(static_cast<std::size_t>(ny) * out.width + nx) * 3 + c] =
                    in.pixels[(static_cast<std::size_t>(y) * in.width + x) * 3 + c];
            }
        }
    }
    return out;
}

// The mirror image (left and right swapped).
inline VisualCodeRgbImage mirror(const VisualCodeRgbImage& in) {
    VisualCodeRgbImage out = in;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                out.pixels[(static_cast<std::size_t>(y) * in.width + x) * 3 + c] =
                    in.pixels[(static_cast<std::size_t>(y) * in.width + (in.width - 1 - x)) * 3 +
                              c];
            }
        }
    }
    return out;
}

// Bilinear grey sample of an RGB image (paper outside it).
inline double sampleGray(const VisualCodeRgbImage& in, double x, double y) {
    const auto at = [&](int px, int py) -> double {
        if (px < 0 || py < 0 || px >= in.width || py >= in.height) {
            return 255.0;
        }
        return in.pixels[(static_cast<std::size_t>(py) * in.width + px) * 3];
    };
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// Places the code as a camera would see it: the source square's corners land on `corners`
// (top-left, top-right, bottom-right, bottom-left) of a width × height frame of the given
// background grey, with a light gradient and seeded noise of the given amplitude.
inline VisualCodeRgbImage photograph(const VisualCodeRgbImage& code, int width, int height,
                                     const std::array<std::array<double, 2>, 4>& corners,
                                     int noise = 0, unsigned seed = 1) {
    // Homography from unit square (s, t) to the frame corners, then inverted per pixel by
    // solving the 2 × 2 bilinear-free projective map (square → quad).
    const double x0 = corners[0][0], y0 = corners[0][1], x1 = corners[1][0], y1 = corners[1][1];
    const double x2 = corners[2][0], y2 = corners[2][1], x3 = corners[3][0], y3 = corners[3][1];
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    const double a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, c = x0;
    const double d = y1 - y0 + g * y1, e = y3 - y0 + h * y3, f = y0;
    // Inverse of [[a b c][d e f][g h 1]].
    const double A = e - f * h, B = c * h - b, C = b * f - c * e;
    const double D = f * g - d, E = a - c * g, F = c * d - a * f;
    const double G = d * h - e * g, H = b * g - a * h, I = a * e - b * d;
    std::mt19937 rng(seed);
    VisualCodeRgbImage out = blank(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double w = G * x + H * y + I;
            const double s = (A * x + B * y + C) / w;
            const double t = (D * x + E * y + F) / w;
            double value = 235.0 - 40.0 * x / width;  // uneven paper light
            if (s >= 0 && s <= 1 && t >= 0 && t <= 1) {
                value =
                    sampleGray(code, s * code.width - 0.5, t * code.height - 0.5) * value / 255.0;
            }
            if (noise > 0) {
                value += static_cast<int>(rng() % (2 * noise + 1)) - noise;
            }
            const auto v = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            for (int ch = 0; ch < 3; ++ch) {
                out.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + ch] = v;
            }
        }
    }
    return out;
}

}  // namespace norrin::test
