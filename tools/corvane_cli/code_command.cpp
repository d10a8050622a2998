// corvane-cli code encode HEX -o OUT.png [--size N]
// corvane-cli code decode IMAGE [--diagnostics]
#include <ostream>

#include "cli.h"
#include "cli_files.h"
#include "core/bytes.h"
#include "core/error.h"
#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_error.h"
#include "norrin_visual_code/visual_code_image_io.h"

namespace corvane::cli {
namespace {

// The default and largest side in pixels for --size; the smallest side, 1, is passed at the call.
constexpr int kDefaultSide = 640;
constexpr int kLargestSide = 10000;

// All options are checked before encoding. An encoder argument error is rethrown as the
// companion's ArgumentError so it prints as invalid input, and the file is written only once the
// PNG is complete.
int runEncode(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {"o", "size"}, {});
    args.expectAtMost(1);
    const Bytes packet = fromHex(args.positional(0, "HEX packet"));
    const std::string output = args.requireOption("o");
    const int side = static_cast<int>(args.integerOption("size", kDefaultSide, 1, kLargestSide));
    std::vector<std::uint8_t> png;
    try {
        const norrin::VisualCodeEncoder encoder;
        png = norrin::VisualCodeImageIo::png(encoder.encodeToBits(packet), side);
    } catch (const norrin::VisualCodeArgumentError& error) {
        throw ArgumentError(error.what());
    }
    writeFileBytes(output, std::string(png.begin(), png.end()));
    (void)streams;
    return kSuccess;
}

// The outcomes differ by result: kSuccess prints the payload in hex on output, kNotFound means the
// picture holds no readable code, and FormatError means the bytes are no image or cannot be read
// as one.
int runDecode(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {}, {"diagnostics"});
    args.expectAtMost(1);
    const std::string& path = args.positional(0, "IMAGE file");
    const std::string bytes = readFileBytes(path, UserFileKind::image);
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
    // Not an image at all is a failure of its own, apart from a picture without a code.
    if (norrin::VisualCodeImageIo::rasterFormatOf(image) == nullptr &&
        !norrin::VisualCodeImageIo::looksLikeVectorImage(image)) {
        throw FormatError("Not an image file (JPEG, PNG, BMP, GIF, WebP or TIFF): " + path);
    }
    norrin::VisualCodeDecodeResult result;
    try {
        norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
        result = decoder.decodeDetailed(image);
    } catch (const norrin::VisualCodeImageError& error) {
        throw FormatError(error.what());
    }
    if (args.flag("diagnostics")) {
        // Diagnostics go to the error stream, so standard output holds only the payload and can be
        // piped.
        for (const std::string& line : result.diagnostics.toLines()) {
            streams.err << line << "\n";
        }
    }
    if (!result.payload) {
        return kNotFound;
    }
    streams.out << toHex(*result.payload) << "\n";
    return kSuccess;
}

// The first word picks the action and only the rest are parsed, so an option placed before the
// action is reported as an unknown subcommand.
int runCode(const std::vector<std::string>& words, Streams& streams) {
    if (words.empty()) {
        throw ArgumentError("Missing code subcommand (encode or decode)");
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (words[0] == "encode") {
        return runEncode(rest, streams);
    }
    if (words[0] == "decode") {
        return runDecode(rest, streams);
    }
    throw ArgumentError("Unknown code subcommand " + words[0]);
}

}  // namespace

CommandEntry codeCommand() {
    return {"code", usageOf("code"), runCode};
}

}  // namespace corvane::cli
