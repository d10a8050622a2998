/*
 * Runs the CLI's "code" command in-process with captured output. Encode turns a hex packet into a
 * PNG of the requested side, and decode prints the hex back. Diagnostics go to standard error only
 * when asked for. Exit status is 0 on success, 1 when no code is found and 2 for bad arguments or
 * unreadable input. Each test works in its own temporary directory, which is removed afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cli_files.h"
#include "cli_run.h"
#include "core/bytes.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "visual_code_test_images.h"

namespace corvane::cli {
namespace {

using test::CliRun;

CliRun run(const std::vector<std::string>& words, const std::string& input = {}) {
    return test::runCaptured(words, input);
}

class CodeCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random seed and the fixture's address are both in the name, so concurrent runs and
        // tests get distinct directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane-code-cli-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(CodeCli, EncodeThenDecodeRoundTrips) {
    // A 77-byte packet gives 154 hex characters, the only length encode accepts.
    const std::string hex = toHex(norrin::test::packet(77, "CVSI"));
    ASSERT_EQ(hex.size(), 154u);
    // --size 800 sets the PNG's width; the encode at the end without --size gives 640.
    const CliRun encoded = run({"code", "encode", hex, "-o", path("c.png"), "--size", "800"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    const auto png = readFileBytes(path("c.png"));
    const auto image = norrin::VisualCodeImageIo::readRgb(
        std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 800);

    const CliRun decoded = run({"code", "decode", path("c.png")});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out, hex + "\n");
    EXPECT_EQ(decoded.err, "");
    // The same hex still goes to standard output, while the decode stage is written to standard
    // error.
    const CliRun withDiagnostics = run({"code", "decode", path("c.png"), "--diagnostics"});
    EXPECT_EQ(withDiagnostics.out, hex + "\n");
    EXPECT_NE(withDiagnostics.err.find("Stage: ok"), std::string::npos) << withDiagnostics.err;

    EXPECT_EQ(run({"code", "encode", hex, "-o", path("d.png")}).status, 0);
    const auto defaultPng = readFileBytes(path("d.png"));
    const auto defaultImage = norrin::VisualCodeImageIo::readRgb(
        std::span(reinterpret_cast<const std::uint8_t*>(defaultPng.data()), defaultPng.size()));
    EXPECT_EQ(defaultImage->width, 640);
}

TEST_F(CodeCli, FailuresAndNotFound) {
    // 152 hex characters are 76 bytes, one short, so encode fails with status 2 and writes no
    // file. The next two calls fail the same way, for non-hex 'z' characters and for --size 0.
    const std::string shortHex = std::string(152, 'a');
    const CliRun wrongLength = run({"code", "encode", shortHex, "-o", path("x.png")});
    EXPECT_EQ(wrongLength.status, 2);
    EXPECT_EQ(wrongLength.err, "Invalid argument: Blob must be 77 bytes, got 76\n");
    EXPECT_FALSE(std::filesystem::exists(path("x.png")));
    EXPECT_EQ(run({"code", "encode", std::string(154, 'z'), "-o", path("x.png")}).status, 2);
    EXPECT_EQ(
        run({"code", "encode", std::string(154, 'a'), "-o", path("x.png"), "--size", "0"}).status,
        2);

    // No code: nothing on standard output, status 1; diagnostics only on request.
    writeFileBytes(path("blank.png"), [] {
        // A white 120 × 90 picture holds no code, so decode gives status 1 with both streams
        // empty. With --diagnostics, the blobs stage is named on standard error.
        const auto png = norrin::VisualCodeImageIo::encodePng(norrin::test::blank(120, 90, 255));
        return std::string(png.begin(), png.end());
    }());
    const CliRun blank = run({"code", "decode", path("blank.png")});
    EXPECT_EQ(blank.status, 1);
    EXPECT_EQ(blank.out, "");
    EXPECT_EQ(blank.err, "");
    const CliRun blankDiagnostics = run({"code", "decode", path("blank.png"), "--diagnostics"});
    EXPECT_EQ(blankDiagnostics.status, 1);
    EXPECT_NE(blankDiagnostics.err.find("Stage: blobs"), std::string::npos);

    // Bytes that are no image at all are not "no code": they fail with their own message.
    writeFileBytes(path("notes.txt"), "not an image at all");
    // Bytes that are not an image count as bad input (status 2), not as "no code" (status 1).
    const CliRun text = run({"code", "decode", path("notes.txt"), "--diagnostics"});
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "Format error: Not an image file (JPEG, PNG, BMP, GIF, WebP or TIFF): " +
                            path("notes.txt") + "\n");

    EXPECT_EQ(run({"code", "decode", path("missing.png")}).status, 2);
    // Cutting the blank PNG to 60 bytes gives a recognised but damaged file, which is status 2
    // rather than 1.
    auto broken = readFileBytes(path("blank.png"));
    broken.resize(60);
    writeFileBytes(path("broken.png"), broken);
    EXPECT_EQ(run({"code", "decode", path("broken.png")}).status, 2);
    // A missing or unknown subcommand is a usage error with status 2.
    EXPECT_EQ(run({"code"}).status, 2);
    EXPECT_EQ(run({"code", "paint"}).status, 2);
}

}  // namespace
}  // namespace corvane::cli
