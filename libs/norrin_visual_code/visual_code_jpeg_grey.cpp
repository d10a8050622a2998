#include "norrin_visual_code/visual_code_jpeg_grey.h"

#if defined(CORVANE_HAVE_LIBJPEG)
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <memory>

#include <jpeglib.h>

#include "norrin_visual_code/visual_code_grey.h"
#include "norrin_visual_code/visual_code_image.h"
#endif

namespace norrin {

#if defined(CORVANE_HAVE_LIBJPEG)
namespace {

// Rows decoded to colour and turned grey at a time: small enough to stay in cache.
constexpr int kBandRows = 16;

// The EXIF orientation (1 … 8) of an APP1 "Exif" segment's first image directory; 0 when the
// segment is not EXIF, -1 when it is but cannot be read (Qt's reader then decides).
int exifOrientation(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < sizeof kExif || !std::equal(kExif, kExif + sizeof kExif, data)) {
        return 0;
    }
    const std::uint8_t* tiff = data + sizeof kExif;
    const std::size_t length = size - sizeof kExif;
    if (length < 8 || !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M'))) {
        return -1;
    }
    const bool little = tiff[0] == 'I';
    const auto read16 = [&](std::size_t at) {
        return little ? static_cast<unsigned>(tiff[at] | tiff[at + 1] << 8)
                      : static_cast<unsigned>(tiff[at] << 8 | tiff[at + 1]);
    };
    const auto read32 = [&](std::size_t at) {
        return little ? (std::uint32_t{read16(at + 2)} << 16 | read16(at))
                      : (std::uint32_t{read16(at)} << 16 | read16(at + 2));
    };
    const std::uint32_t directory = read32(4);
    if (read16(2) != 42 || directory > length - 2) {
        return -1;
    }
    const unsigned entries = read16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(i);
        if (entry + 12 > length) {
            return -1;
        }
        if (read16(entry) == 0x0112) {  // Orientation: one SHORT, held in the value field
            const unsigned value = read16(entry + 8);
            return read16(entry + 2) == 3 && value >= 1 && value <= 8 ? static_cast<int>(value)
                                                                      : -1;
        }
    }
    return 1;  // no orientation tag: upright
}

// libjpeg's state for one file, with the error exit that returns to readJpegAsGrey. It lives on
// the heap, so what libjpeg writes into it is still valid after the jump back.
struct Decoding {
    jpeg_decompress_struct info{};  // its client_data points back here
    jpeg_error_mgr errors{};
    std::jmp_buf failed{};
    bool created = false;  // info holds libjpeg's memory

    ~Decoding() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

[[noreturn]] void jumpBack(j_common_ptr info) {
    std::longjmp(static_cast<Decoding*>(info->client_data)->failed, 1);
}

// Warnings (a damaged stream libjpeg reads on through) are not printed; Qt's reader goes on the
// same way.
void keepQuiet(j_common_ptr /*info*/) {}

}  // namespace

bool canReadJpegAsGrey() {
    return true;
}

std::optional<VisualCodeGreyImage> readJpegAsGrey(std::span<const std::uint8_t> bytes,
                                                  std::int64_t maxPixels) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    // Nothing below that setjmp returns to may live in this frame: the state is on the heap, and
    // the pointer to it is not changed after the setjmp.
    const auto decoding = std::make_unique<Decoding>();
    auto result = std::make_unique<VisualCodeGreyImage>();
    auto band = std::make_unique<std::vector<std::uint8_t>>();
    jpeg_decompress_struct& info = decoding->info;
    info.client_data = decoding.get();
    info.err = jpeg_std_error(&decoding->errors);
    decoding->errors.error_exit = jumpBack;
    decoding->errors.output_message = keepQuiet;
    if (setjmp(decoding->failed) != 0) {
        return std::nullopt;  // ~Decoding releases libjpeg's memory
    }
    jpeg_create_decompress(&info);  // keeps client_data and err
    decoding->created = true;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        return std::nullopt;
    }
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr;
         marker = marker->next) {
        const int orientation = exifOrientation(marker->data, marker->data_length);
        if (orientation != 0 && orientation != 1) {
            return std::nullopt;  // turned, mirrored or unreadable: Qt's reader applies it
        }
    }
    const bool grey = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
    const bool colour = info.num_components == 3 &&
                        (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
    if ((!grey && !colour) || info.image_width == 0 || info.image_height == 0 ||
        static_cast<std::int64_t>(info.image_width) * info.image_height > maxPixels) {
        return std::nullopt;
    }
    // As Qt's reader asks: grey stays grey, colour comes as RGB (here four bytes a pixel, which
    // the grey conversion takes fastest; the RGB values are the same).
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    result->width = width;
    result->height = height;
    result->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (grey ? 1 : 4);
    if (!grey) {
        band->resize(rowBytes * kBandRows);
    }
    JSAMPROW rows[kBandRows];
    while (info.output_scanline < info.output_height) {
        const int first = static_cast<int>(info.output_scanline);
        std::uint8_t* target =
            grey ? result->pixels.data() + static_cast<std::size_t>(first) * rowBytes
                 : band->data();
        const int wanted = std::min(kBandRows, height - first);
        for (int i = 0; i < wanted; ++i) {
            rows[i] = target + static_cast<std::size_t>(i) * rowBytes;
        }
        int got = 0;
        while (got < wanted) {
            const auto read =
                jpeg_read_scanlines(&info, rows + got, static_cast<JDIMENSION>(wanted - got));
            if (read == 0) {
                return std::nullopt;  // a source from memory never suspends; give up safely
            }
            got += static_cast<int>(read);
        }
        if (!grey) {
            VisualCodeImageView strip;
            strip.data = band->data();
            strip.width = width;
            strip.height = got;
            strip.rowStride = static_cast<std::ptrdiff_t>(rowBytes);
            strip.pixelStride = 4;
            strip.blueOffset = 0;
            strip.greenOffset = 1;
            strip.redOffset = 2;
            visual_code_stages::grayInto(
                strip, 0, 0, width, got,
                result->pixels.data() + static_cast<std::size_t>(first) * width, width);
        }
    }
    jpeg_finish_decompress(&info);
    return std::move(*result);
}

#else

bool canReadJpegAsGrey() {
    return false;
}

std::optional<VisualCodeGreyImage> readJpegAsGrey(std::span<const std::uint8_t> /*bytes*/,
                                                  std::int64_t /*maxPixels*/) {
    return std::nullopt;
}

#endif

}  // namespace norrin
