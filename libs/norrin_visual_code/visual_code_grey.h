#pragma once

// Grey conversion: any interleaved 8-bit layout to one luminance byte per pixel, crops, box
// reductions, quarter turns and the contrast boost of re-crops.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "norrin_visual_code/visual_code_image.h"

namespace norrin::visual_code_stages {

// Luminance weights of red, green and blue (ITU-R BT.601).
inline constexpr double kRedWeight = 0.299;
inline constexpr double kGreenWeight = 0.587;
inline constexpr double kBlueWeight = 0.114;
// The contrast boost stretches grey levels away from this pivot by this gain.
inline constexpr int kBoostPivot = 128;
inline constexpr double kBoostGain = 1.6;

// Grey value of one pixel: round(0.299·R + 0.587·G + 0.114·B), clamped to 0 … 255.
std::uint8_t grayOf(int red, int green, int blue);
// The whole image in grey, row-major.
std::vector<std::uint8_t> toGray8(const VisualCodeImageView& image);
// The rectangle (left, top, width × height) of the image in grey, unscaled, written row by row
// to out with outStride bytes between rows.
void grayInto(const VisualCodeImageView& image, int left, int top, int width, int height,
              std::uint8_t* out, std::ptrdiff_t outStride);
// Whether the image's bytes are already its grey, packed row after row: a grey image with no gap
// between rows, whose every value is its own grey. Its data can then stand for grayInto's output.
bool isPackedGrey(const VisualCodeImageView& image);
// The rectangle (left, top, width × height) of the image in grey, reduced by an area-average box
// filter to outWidth × outHeight (no reduction when the sizes match). Writes into `out`.
void grayCropScaled(const VisualCodeImageView& image, int left, int top, int width, int height,
                    int outWidth, int outHeight, std::vector<std::uint8_t>& out);
// The same box reduction of a rectangle of a grey image: width × height bytes from `grey`, rows
// `stride` bytes apart (a copy when the sizes match). The result equals grayCropScaled of the
// same rectangle of the colour image the grey bytes were converted from.
void greyCropScaled(const std::uint8_t* grey, std::ptrdiff_t stride, int width, int height,
                    int outWidth, int outHeight, std::vector<std::uint8_t>& out);
// The grey image turned clockwise by quarter·90°; writes the turned size into outWidth/outHeight.
void rotateQuarter(std::span<const std::uint8_t> grey, int width, int height, int quarter,
                   std::vector<std::uint8_t>& out, int& outWidth, int& outHeight);

// The boosted value of every grey level.
using BoostTable = std::array<std::uint8_t, 256>;
// v ↦ round((v − 128)·1.6 + 128) clamped, for every level; built once.
const BoostTable& contrastBoostTable();
// v ↦ round((v − 128)·1.6 + 128) clamped, applied in place.
void contrastBoost(std::span<std::uint8_t> grey);

// Paper darker than this is not brightened further: a dark surface is not paper in shadow.
inline constexpr int kDarkestPaper = 48;
// Divides out slowly varying light, in place: each pixel is scaled so that the paper around it
// (the brightest level within about a block and a half) becomes white. Blocks must be wider than
// the darkest feature that matters (a marker), so that every block neighbourhood sees paper.
void flattenLight(std::span<std::uint8_t> grey, int width, int height, int block);

}  // namespace norrin::visual_code_stages
