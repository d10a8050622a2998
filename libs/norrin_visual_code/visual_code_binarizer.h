#pragma once

// Thresholds: Otsu's split of grey levels (which pixels are dark) and of dot darkness scores
// (which dots are large), and the dark-pixel bit rows the component search reads.

#include <array>
#include <cstdint>
#include <span>

namespace norrin::visual_code_stages {

// Threshold of an image with a single grey level (Otsu finds no split there).
inline constexpr int kOtsuDefault = 127;
// Darkness scores run from 0 (no dark pixel under a dot) to this (all dark).
inline constexpr int kScoreScale = 1000;
// Split of scores that Otsu cannot divide.
inline constexpr int kSplitDefault = 120;
// Bounds of the score split: a sampling whose scores are nearly all alike must not read every
// dot as one kind.
inline constexpr int kSplitMin = 60;
inline constexpr int kSplitMax = 700;

// Counts of each grey level.
using Histogram = std::array<std::uint64_t, 256>;
Histogram histogramOf(std::span<const std::uint8_t> grey);
// Otsu threshold of a grey image (pixels ≤ the result are dark); 127 for a single level.
int otsu(std::span<const std::uint8_t> grey);
int otsuOfHistogram(const Histogram& histogram);
// Otsu split of darkness scores 0 … 1000, clamped to 60 … 700; scores above it are 1-bits.
int otsuSplit(std::span<const int> scores);
// Bit x % 64 of mask[x / 64] is set when pixel x of the row is dark (≤ threshold); bits past
// the width are clear. The mask holds (width + 63) / 64 words.
void darkMaskRow(const std::uint8_t* row, int width, int threshold, std::uint64_t* mask);

}  // namespace norrin::visual_code_stages
