// Black-box runs of the decoder over the sample-image sets made by
// scripts/make-visual-code-samples. Each set has a minimum pass count that may only go up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "norrin_visual_code/visual_code_image_io.h"

namespace norrin {
namespace {

// Produces lower-case hex, high nibble first, two characters per byte (0x4a gives "4a"), the form
// the expected strings are compared in.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::filesystem::path samplesRoot() {
    // When the environment variable is set, it replaces the support folder. Otherwise the path is
    // relative to the working directory.
    const char* support = std::getenv("CORVANE_TEST_SUPPORT");
    return std::filesystem::path(support != nullptr ? support : "tests/support") /
           "visual_code_samples";
}

// One folder of sample images: its name under the samples root, how many entries expected.txt must
// list, and the pass floor.
struct SampleSet {
    const char* name;
    int images;   // files listed in the set
    int minimum;  // images that must decode to their packet
};

class VisualCodeImageSet : public ::testing::TestWithParam<SampleSet> {};

TEST_P(VisualCodeImageSet, DecodesAtLeastTheMinimum) {
    const SampleSet set = GetParam();
    const auto folder = samplesRoot() / set.name;
    // expected.txt holds whitespace-separated filename and hex pairs. The loop below stops at the
    // first pair it cannot read.
    std::ifstream expected(folder / "expected.txt");
    ASSERT_TRUE(expected.good()) << folder;
    int listed = 0;
    int passed = 0;
    std::string failures;
    std::string filename;
    std::string hex;
    while (expected >> filename >> hex) {
        ++listed;
        std::ifstream file(folder / filename, std::ios::binary);
        // Each image file is read whole as raw bytes and handed to a newly made decoder.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        VisualCodeDecoder decoder = VisualCodeImageIo::makeDecoder();
        const auto result = decoder.decodeDetailed(bytes);
        // An image passes only when a payload comes back and its hex equals the listed one.
        // Otherwise its name and a diagnostics line are added to the failure report.
        if (result.payload && hexOf(*result.payload) == hex) {
            ++passed;
        } else {
            failures += " " + filename + " (" + result.diagnostics.toLines()[1] + ")";
            // A result is either the right packet or none, never another one.
            EXPECT_FALSE(result.payload.has_value()) << filename;
        }
    }
    // The listed count must match exactly, so a line added to or lost from expected.txt fails the
    // test even when enough images decode.
    EXPECT_EQ(listed, set.images);
    EXPECT_GE(passed, set.minimum)
        << set.name << ": " << passed << "/" << listed << " decoded; failed:" << failures;
}

// The name lambda gives each instance its set's name as the test suffix. Here every minimum equals
// the set's image count.
INSTANTIATE_TEST_SUITE_P(Samples, VisualCodeImageSet,
                         ::testing::Values(SampleSet{"rotation", 6, 6}, SampleSet{"mirror", 4, 4},
                                           SampleSet{"tilted", 5, 5},
                                           SampleSet{"large_frame", 3, 3}, SampleSet{"blur", 3, 3},
                                           SampleSet{"noise", 3, 3}, SampleSet{"lighting", 3, 3},
                                           SampleSet{"jpeg_quality", 3, 3},
                                           SampleSet{"small_corner", 6, 6},
                                           SampleSet{"small_edge", 4, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norrin
