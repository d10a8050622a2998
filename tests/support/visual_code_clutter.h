#pragma once

// Deterministic camera-like photos WITHOUT a circular code, for the decoder's worst case: a
// cluttered desk (wood or fabric texture, uneven light with a cast shadow and vignetting, text
// blocks, coins, washers, pens, keys) and a surface strewn with dark round blobs (buttons,
// coins, beads: the hardest case for the marker search, which finds marker-like blobs
// everywhere). Standard C++ only, so the benchmarks and the tests draw the same pixels; the
// random source is a fixed xorshift, the same on every platform.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "norrin_visual_code/visual_code_image.h"

namespace norrin::test {

// What a no-code photo shows.
enum class ClutterKind {
    desk,   // textured, unevenly lit desk with assorted dark objects
    discs,  // many dark round blobs of marker size on a textured surface
};

// One photo of the set: kind and seed; the size is the caller's.
struct ClutterPhoto {
    ClutterKind kind;  // what it shows
    unsigned seed;     // varies texture, light and objects
    std::string name;  // short label for reports
};

// The no-code photos the benchmark and the count regression test share.
inline std::vector<ClutterPhoto> clutterPhotos() {
    return {{ClutterKind::desk, 11, "desk-wood"},
            {ClutterKind::desk, 12, "desk-fabric"},
            {ClutterKind::desk, 13, "desk-shadow"},
            {ClutterKind::discs, 21, "discs"}};
}

namespace clutter_detail {

// xorshift64*: small, fast and fully specified.
class Random {
  public:
    explicit Random(unsigned seed) : state_(0x9E3779B97F4A7C15ULL ^ (seed * 0x100000001B3ULL)) {
        for (int i = 0; i < 4; ++i) {
            next();
        }
    }
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    // An integer in lo … hi.
    int range(int lo, int hi) {
        return lo + static_cast<int>((next() >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // A real number in lo … hi.
    double real(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(next() >> 11) / 9007199254740992.0;
    }

  private:
    std::uint64_t state_;
};

// Linear-light RGB canvas in floats, converted to bytes at the end.
struct Canvas {
    int width;
    int height;
    std::vector<float> rgb;  // width × height × 3

    float* at(int x, int y) { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

// Paints colour `c` over the pixels where inside(x, y) returns a coverage 0 … 1, within the
// given box (clipped to the canvas).
template <typename Coverage>
void paint(Canvas& canvas, int x0, int y0, int x1, int y1, const float c[3], Coverage coverage) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(canvas.width - 1, x1);
    y1 = std::min(canvas.height - 1, y1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float a = coverage(x, y);
            if (a <= 0) {
                continue;
            }
            float* p = canvas.at(x, y);
            for (int k = 0; k < 3; ++k) {
                p[k] = p[k] * (1 - a) + c[k] * a;
            }
        }
    }
}

// A filled ellipse (rx, ry, turned by angle) with a one-pixel soft edge; with hole > 0, a ring
// whose inner radius is that share of the outer one.
inline void ellipse(Canvas& canvas, double cx, double cy, double rx, double ry, double angle,
                    const float c[3], double hole = 0) {
    const double r = std::max(rx, ry) + 2;
    const double ca = std::cos(angle);
    const double sa = std::sin(angle);
    const double scale = std::min(rx, ry);
    paint(canvas, static_cast<int>(cx - r), static_cast<int>(cy - r), static_cast<int>(cx + r),
          static_cast<int>(cy + r), c, [&](int x, int y) {
              const double dx = x - cx;
              const double dy = y - cy;
              const double u = (dx * ca + dy * sa) / rx;
              const double v = (-dx * sa + dy * ca) / ry;
              const double d = std::sqrt(u * u + v * v);
              double a = std::clamp((1 - d) * scale + 0.5, 0.0, 1.0);
              if (hole > 0) {
                  a = std::min(a, std::clamp((d - hole) * scale + 0.5, 0.0, 1.0));
              }
              return static_cast<float>(a);
          });
}

// A filled rectangle of the given length and thickness centred on (cx, cy), turned by angle.
inline void bar(Canvas& canvas, double cx, double cy, double length, double thickness, double angle,
                const float c[3]) {
    const double r = std::hypot(length, thickness) / 2 + 2;
    const double ca = std::cos(angle);
    const double sa = std::sin(angle);
    paint(canvas, static_cast<int>(cx - r), static_cast<int>(cy - r), static_cast<int>(cx + r),
          static_cast<int>(cy + r), c, [&](int x, int y) {
              const double dx = x - cx;
              const double dy = y - cy;
              const double u = std::fabs(dx * ca + dy * sa) - length / 2;
              const double v = std::fabs(-dx * sa + dy * ca) - thickness / 2;
              return static_cast<float>(std::clamp(0.5 - std::max(u, v), 0.0, 1.0));
          });
}

// A dark colour: grey, or tinted.
inline void darkColour(Random& rng, int lo, int hi, float c[3]) {
    const int grey = rng.range(lo, hi);
    const int tint = rng.range(0, 3);
    for (int k = 0; k < 3; ++k) {
        c[k] = static_cast<float>(grey + (k == tint ? rng.range(0, 40) : 0));
    }
}

}  // namespace clutter_detail

// A width × height photo of the given kind without any code (deterministic per seed).
inline VisualCodeRgbImage clutteredPhoto(ClutterKind kind, unsigned seed, int width, int height) {
    using namespace clutter_detail;
    Random rng(seed);
    Canvas canvas{width, height, std::vector<float>(static_cast<std::size_t>(width) * height * 3)};
    const double unit = std::max(width, height) / 4000.0;  // shapes scale with the frame

    // Surface colour and texture: wood grain (wavy stripes along one axis) or fabric (a fine
    // weave of two crossing stripe sets), from per-row and per-column tables.
    const bool fabric = (seed % 2) == 0;
    const float base[3] = {static_cast<float>(rng.range(150, 200)),
                           static_cast<float>(rng.range(130, 180)),
                           static_cast<float>(rng.range(100, 160))};
    const double period = rng.real(9, 23) * unit;
    const double wobbleAmp = rng.real(10, 40) * unit;
    std::vector<double> wobble(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        wobble[y] = wobbleAmp * std::sin(y / (173.0 * unit)) +
                    0.4 * wobbleAmp * std::sin(y / (41.0 * unit) + 1.3);
    }
    // Stripe profiles sampled every eighth of a pixel (x + shift, shift ≥ −2·wobbleAmp).
    constexpr int kSub = 8;
    const double reach = 2.2 * wobbleAmp + 0.3 * height + 4;
    const std::size_t samples = static_cast<std::size_t>((width + 2 * reach) * kSub) + 2;
    std::vector<float> grain(samples);
    std::vector<float> fine(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double s = static_cast<double>(i) / kSub - reach;
        grain[i] = static_cast<float>(std::sin(s / period));
        fine[i] = static_cast<float>(std::sin(s / (period * 0.37)));
    }
    const auto at = [&](const std::vector<float>& table, double s) {
        return table[static_cast<std::size_t>((s + reach) * kSub)];
    };
    // Light: vignetting, a left-to-right fall, and a soft cast shadow over part of the frame.
    const double shadowAngle = rng.real(0, 6.283);
    const double shadowCos = std::cos(shadowAngle);
    const double shadowSin = std::sin(shadowAngle);
    const double shadowOffset = rng.real(-0.2, 0.3) * std::min(width, height);
    const double shadowSoftness = rng.real(60, 260) * unit;
    const double shadowDepth = rng.real(0.35, 0.6);
    const double fall = rng.real(0.15, 0.35);
    for (int y = 0; y < height; ++y) {
        const double rowWave = std::sin(y / (period * 0.8));
        const double ny = (y - height / 2.0) / height;
        for (int x = 0; x < width; ++x) {
            double texture;
            if (fabric) {
                texture = 9.0 * at(grain, x + 0.3 * y) * rowWave + 3.5 * at(fine, x);
            } else {
                texture = 14.0 * at(grain, x + wobble[y]) + 6.0 * at(fine, x + 2.1 * wobble[y]);
            }
            const double nx = (x - width / 2.0) / width;
            double light = 1.0 - 0.9 * (nx * nx + ny * ny) - fall * (nx + 0.5);
            const double along = (x - width / 2.0) * shadowCos + (y - height / 2.0) * shadowSin;
            const double shade =
                std::clamp((along - shadowOffset) / shadowSoftness + 0.5, 0.0, 1.0);
            light *= 1.0 - shadowDepth * shade;
            float* p = canvas.at(x, y);
            for (int k = 0; k < 3; ++k) {
                p[k] = static_cast<float>((base[k] + texture) * light);
            }
        }
    }

    float c[3];
    if (kind == ClutterKind::desk) {
        // Printed pages: blocks of text lines, each a row of dark word bars.
        for (int page = rng.range(2, 4); page > 0; --page) {
            const double px = rng.real(0, width);
            const double py = rng.real(0, height);
            const double angle = rng.real(-0.3, 0.3);
            const float paper[3] = {235, 232, 225};
            bar(canvas, px, py, 900 * unit, 1100 * unit, angle, paper);
            for (int line = 0; line < 26; ++line) {
                double along = -380 * unit;
                while (along < 380 * unit) {
                    const double word = rng.real(20, 110) * unit;
                    const double lx = px + (along + word / 2) * std::cos(angle) -
                                      (line * 38 - 480) * unit * std::sin(angle);
                    const double ly = py + (along + word / 2) * std::sin(angle) +
                                      (line * 38 - 480) * unit * std::cos(angle);
                    darkColour(rng, 20, 60, c);
                    bar(canvas, lx, ly, word, 16 * unit, angle, c);
                    along += word + rng.real(12, 30) * unit;
                }
            }
        }
        // Coins, buttons, washers, keys and pens.
        for (int i = rng.range(60, 110); i > 0; --i) {
            const double x = rng.real(0, width);
            const double y = rng.real(0, height);
            darkColour(rng, 15, 120, c);
            switch (rng.range(0, 4)) {
                case 0:  // coin or button
                case 1: {
                    const double r = rng.real(25, 140) * unit;
                    ellipse(canvas, x, y, r, r * rng.real(0.6, 1.0), rng.real(0, 3.14), c);
                    break;
                }
                case 2:  // washer
                {
                    const double r = rng.real(30, 110) * unit;
                    ellipse(canvas, x, y, r, r, 0, c, rng.real(0.3, 0.6));
                    break;
                }
                case 3:  // pen
                    bar(canvas, x, y, rng.real(400, 900) * unit, rng.real(20, 45) * unit,
                        rng.real(0, 3.14), c);
                    break;
                default: {  // key: a bow and a blade
                    const double angle = rng.real(0, 3.14);
                    const double r = rng.real(35, 60) * unit;
                    ellipse(canvas, x, y, r, r, 0, c, 0.35);
                    bar(canvas, x + 2.6 * r * std::cos(angle), y + 2.6 * r * std::sin(angle),
                        3.4 * r, 0.5 * r, angle, c);
                    break;
                }
            }
        }
    } else {
        // Many dark round blobs, from below to above marker size at this scale.
        for (int i = rng.range(380, 460); i > 0; --i) {
            darkColour(rng, 10, 80, c);
            const double r = rng.real(22, 75) * unit;
            ellipse(canvas, rng.real(0, width), rng.real(0, height), r, r * rng.real(0.75, 1.0),
                    rng.real(0, 3.14), c);
        }
    }

    // Sensor noise, then bytes.
    VisualCodeRgbImage out{width, height,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
        const int shared = rng.range(-5, 5);
        for (std::size_t k = 0; k < 3; ++k) {
            const double v = canvas.rgb[i + k] + shared + rng.range(-2, 2);
            out.pixels[i + k] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return out;
}

}  // namespace norrin::test
