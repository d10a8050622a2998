#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "norrin_visual_code/visual_code_decoder.h"
#include "norrin_visual_code/visual_code_error.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "norrin_visual_code/visual_code_jpeg_grey.h"
#include "norrin_visual_code/visual_code_stages.h"
#include "visual_code_clutter.h"
#include "visual_code_test_images.h"

namespace norrin {
namespace {

using test::Bytes;

VisualCodeDecodeResult decodeImage(const VisualCodeRgbImage& image) {
    VisualCodeDecoder decoder;
    return decoder.decodeImageDetailed(image.view(), std::chrono::steady_clock::now());
}

Bytes encodeWithQt(
    const VisualCodeRgbImage& image, const char* format, int quality = -1,
    QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
    const QImage wrapped(image.pixels.data(), image.width, image.height, image.width * 3,
                         QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(wrapped)) << writer.errorString().toStdString();
    return Bytes(bytes.begin(), bytes.end());
}

// The centre crop of a bare raster (72% of its side) cuts through the markers, which sit at
// 0.84 · 0.45 = 38% of the side from the centre; the first full-frame attempt reads it.
TEST(VisualCodeDecoder, RasterPngDecodesOnTheFirstFullFrameAttempt) {
    const Bytes blob = test::packet(21);
    const Bytes png = VisualCodeImageIo::rasterPacketPng(blob, 640);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    VisualCodeDecoder decoder = VisualCodeImageIo::makeDecoder();
    const VisualCodeDecodeResult result = decoder.decodeDetailed(png);
    ASSERT_TRUE(result.payload.has_value());
    EXPECT_EQ(*result.payload, blob);
    const auto& d = result.diagnostics;
    EXPECT_EQ(nameOf(d.stage), "ok");
    EXPECT_EQ(nameOf(d.crop), "full");
    EXPECT_EQ(d.rotationIndex, 0);
    EXPECT_EQ(d.imageWidth, 640);
    EXPECT_EQ(d.imageHeight, 640);
    EXPECT_EQ(d.blobCount, 4);
    EXPECT_GE(d.rsAttempts, 1);
    EXPECT_EQ(d.tripleCount, 4);
}

// Every raster side reads back from its full frame (the grey image the first full-frame attempt
// analyses); a few sides also go through the whole crop and rotation order.
TEST(VisualCodeDecoder, RoundTripsAtEveryRasterSide) {
    VisualCodeDecoder decoder;
    std::vector<int> failed;
    for (int side = 640; side <= 1600; ++side) {
        const Bytes blob = test::packet(static_cast<unsigned>(side));
        const VisualCodeRgbImage image = test::raster(blob, side);
        const auto grey = visual_code_stages::toGray8(image.view());
        if (decoder.decodeLuminanceDetailed(grey, side, side).payload != blob) {
            failed.push_back(side);
        }
    }
    EXPECT_TRUE(failed.empty()) << failed.size() << " sides failed, first " << failed.front();
    for (const int side : {641, 646, 1001, 1600}) {
        const Bytes blob = test::packet(static_cast<unsigned>(side) + 7);
        const auto result = decodeImage(test::raster(blob, side));
        EXPECT_EQ(result.payload, blob) << side;
    }
}

// The whole decode starts with the centre crop, where data dots pass as blobs and misfit
// samplings run; across a sweep of sides the answer is the packet, never another one.
TEST(VisualCodeDecoder, WholeDecodeNeverReturnsAnotherPacket) {
    VisualCodeDecoder decoder;
    std::vector<int> wrong;
    std::vector<int> missed;
    for (int side = 640; side <= 1600; side += 31) {
        const Bytes blob = test::packet(static_cast<unsigned>(side) * 3 + 1);
        const auto result = decodeImage(test::raster(blob, side));
        if (result.payload && *result.payload != blob) {
            wrong.push_back(side);
        } else if (!result.payload) {
            missed.push_back(side);
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " sides gave another packet, first "
                               << wrong.front();
    EXPECT_TRUE(missed.empty()) << missed.size() << " sides gave nothing, first " << missed.front();
}

// A centre crop of a raster shows only data dots, some big enough to pass as blobs; samplings of
// such misfits see few large dots and must not come back as the all-zero packet.
TEST(VisualCodeDecoder, MisfitSamplingsNeverYieldTheZeroPacket) {
    VisualCodeDecoder decoder;
    const Bytes blob = test::packet(646);
    const auto image = test::raster(blob, 646);
    const int side = 465;
    const int left = (646 - side) / 2;
    VisualCodeRgbImage crop = test::blank(side, side, 0);
    for (int y = 0; y < side; ++y) {
        std::copy_n(image.pixels.begin() + ((y + left) * 646 + left) * 3, side * 3,
                    crop.pixels.begin() + y * side * 3);
    }
    const auto grey = visual_code_stages::toGray8(crop.view());
    const auto result = decoder.decodeLuminanceDetailed(grey, side, side);
    EXPECT_FALSE(result.payload.has_value());
    EXPECT_EQ(nameOf(result.diagnostics.stage), "rs_fail");
    EXPECT_GT(result.diagnostics.rsAttempts, 0);
    EXPECT_FALSE(VisualCodeEncoder().decodeFromBits(std::vector<bool>(808, false)).has_value());
}

TEST(VisualCodeDecoder, QuarterTurnsMirrorsAndPerspective) {
    const Bytes blob = test::packet(33, "CVSI");
    const VisualCodeRgbImage upright = test::raster(blob, 700);
    VisualCodeRgbImage turned = upright;
    for (int quarter = 1; quarter <= 3; ++quarter) {
        turned = test::turnQuarter(turned);
        const auto result = decodeImage(turned);
        EXPECT_EQ(result.payload, blob) << quarter << " quarter turns";
    }
    const auto mirrored = decodeImage(test::mirror(upright));
    EXPECT_EQ(mirrored.payload, blob);
    EXPECT_EQ(decodeImage(test::turnQuarter(test::mirror(upright))).payload, blob);

    // A photo taken at an angle: the code's square is a trapezoid, off centre, rotated, with
    // uneven light and noise, in a 1280 × 960 frame.
    const auto photo = test::photograph(upright, 1280, 960,
                                        {{{380, 170}, {930, 230}, {880, 820}, {330, 760}}}, 12, 4);
    const auto angled = decodeImage(photo);
    EXPECT_EQ(angled.payload, blob) << angled.diagnostics.toLines()[1];
    const auto steep = test::photograph(upright, 1000, 1000,
                                        {{{250, 200}, {800, 120}, {820, 900}, {260, 780}}}, 6, 5);
    EXPECT_EQ(decodeImage(steep).payload, blob);
}

TEST(VisualCodeDecoder, PhotoFilesThroughTheImageReader) {
    const Bytes blob = test::packet(44, "CVLK");
    const auto photo =
        test::photograph(test::raster(blob, 900), 2400, 1800,
                         {{{700, 400}, {1750, 450}, {1700, 1450}, {680, 1400}}}, 8, 9);
    VisualCodeDecoder decoder = VisualCodeImageIo::makeDecoder();
    const auto jpeg = decoder.decodeDetailed(encodeWithQt(photo, "jpeg", 85));
    EXPECT_EQ(jpeg.payload, blob);
    EXPECT_EQ(jpeg.diagnostics.imageWidth, 1296);  // the centre crop, 0.72 · 1800
    // A 2400-wide full frame is reduced to 1400 before analysis.
    const auto bmp = decoder.decodeDetailed(encodeWithQt(test::blank(2400, 1800, 255), "bmp"));
    EXPECT_EQ(nameOf(bmp.diagnostics.crop), "full");
    EXPECT_EQ(bmp.diagnostics.imageWidth, 1050);  // rotation 3 of 1400 × 1050
    EXPECT_EQ(bmp.diagnostics.imageHeight, 1400);

    // EXIF orientation is applied: a 200 × 100 picture tagged "turn 90°" reads as 100 × 200.
    const auto tagged = encodeWithQt(test::blank(200, 100, 128), "jpeg", 90,
                                     QImageIOHandler::TransformationRotate90);
    const auto read = VisualCodeImageIo::readRgb(tagged);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, 100);
    EXPECT_EQ(read->height, 200);
}

// The grey of a JPEG as the decoder made it before the JPEG reader of its own: Qt's image of the
// file (its EXIF turn applied), then the grey conversion. None when Qt cannot read it.
std::optional<std::vector<std::uint8_t>> greyThroughQt(const Bytes& jpeg) {
    QByteArray data(reinterpret_cast<const char*>(jpeg.data()),
                    static_cast<qsizetype>(jpeg.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image)) {
        return std::nullopt;
    }
    if (image.format() != QImage::Format_Grayscale8) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    VisualCodeImageView view;
    view.data = image.constBits();
    view.width = image.width();
    view.height = image.height();
    view.rowStride = image.bytesPerLine();
    view.pixelStride = image.format() == QImage::Format_Grayscale8 ? 1 : 4;
    view.redOffset = view.pixelStride == 1 ? 0 : 2;  // 0xAARRGGBB words, little-endian
    view.greenOffset = view.pixelStride == 1 ? 0 : 1;
    view.blueOffset = 0;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(image.width()) * image.height());
    visual_code_stages::grayInto(view, 0, 0, image.width(), image.height(), grey.data(),
                                 image.width());
    return grey;
}

// The JPEG with an EXIF segment saying `orientation` (6: turn 90° clockwise to view) after SOI.
Bytes withExifOrientation(const Bytes& jpeg, std::uint8_t orientation) {
    const Bytes exif = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0,           0,        // APP1, length 34
        'I',  'I',  42,   0,    8,   0,   0,   0,                          // TIFF, IFD0 at 8
        1,    0,                                                           // one entry:
        0x12, 0x01, 3,    0,    1,   0,   0,   0,   orientation, 0, 0, 0,  // Orientation
        0,    0,    0,    0};                                              // no next IFD
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// JPEG files are read straight to grey with the same libjpeg and settings as Qt's reader, so the
// decoder sees exactly the grey it saw before; what only Qt's reader handles goes to it.
TEST(VisualCodeDecoder, JpegsReadStraightToGreyGiveQtsGrey) {
    if (!canReadJpegAsGrey()) {
        GTEST_SKIP() << "built without libjpeg";
    }
    const VisualCodeRgbImage photo = test::clutteredPhoto(test::ClutterKind::desk, 7, 333, 217);
    const QImage colour(photo.pixels.data(), photo.width, photo.height, photo.width * 3,
                        QImage::Format_RGB888);
    const auto jpegOf = [](const QImage& image, int quality, bool progressive) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        writer.setProgressiveScanWrite(progressive);
        EXPECT_TRUE(writer.write(image));
        return Bytes(bytes.begin(), bytes.end());
    };
    struct Case {
        const char* name;
        Bytes jpeg;
        bool straight;  // read by the JPEG reader of its own (else left to Qt's)
    };
    const Bytes baseline = jpegOf(colour, 90, false);
    std::vector<Case> cases = {
        {"colour, quality 90", baseline, true},
        {"colour, quality 40", jpegOf(colour, 40, false), true},
        {"progressive", jpegOf(colour, 75, true), true},
        {"grey", jpegOf(colour.convertToFormat(QImage::Format_Grayscale8), 85, false), true},
        {"EXIF turn", withExifOrientation(baseline, 6), false},
        {"EXIF upright", withExifOrientation(baseline, 1), true},
        {"cut short", Bytes(baseline.begin(), baseline.begin() + baseline.size() / 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto straight = readJpegAsGrey(c.jpeg, VisualCodeImageIo::kMaxPixels);
        ASSERT_EQ(straight.has_value(), c.straight);
        const auto expected = greyThroughQt(c.jpeg);
        ASSERT_TRUE(expected.has_value());
        if (straight) {
            EXPECT_EQ(straight->width, photo.width);
            EXPECT_EQ(straight->height, photo.height);
            EXPECT_TRUE(straight->pixels == *expected);
        }
        // The decoder's reader hands over that grey, whichever way the file was read.
        std::vector<std::uint8_t> handed;
        ASSERT_TRUE(VisualCodeImageIo::reader()(c.jpeg, [&](const VisualCodeImageView& view) {
            handed.resize(static_cast<std::size_t>(view.width) * view.height);
            visual_code_stages::grayInto(view, 0, 0, view.width, view.height, handed.data(),
                                         view.width);
        }));
        EXPECT_TRUE(handed == *expected);
    }
    // Over the pixel limit, or not a JPEG at all: left to Qt's reader and its errors.
    EXPECT_FALSE(readJpegAsGrey(baseline, 333 * 217 - 1).has_value());
    EXPECT_FALSE(readJpegAsGrey(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0}, 1000).has_value());
    EXPECT_FALSE(readJpegAsGrey(encodeWithQt(photo, "png"), 1000000).has_value());
}

TEST(VisualCodeDecoder, FailureStagesAndTheirDiagnostics) {
    VisualCodeDecoder decoder = VisualCodeImageIo::makeDecoder();
    // Bytes that are not an image.
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    const auto notImage = decoder.decodeDetailed(text);
    EXPECT_FALSE(notImage.payload.has_value());
    EXPECT_EQ(nameOf(notImage.diagnostics.stage), "no_image");
    EXPECT_EQ(nameOf(notImage.diagnostics.crop), "full");
    EXPECT_EQ(notImage.diagnostics.blobCount, 0);
    EXPECT_EQ(notImage.diagnostics.imageWidth, 0);
    EXPECT_EQ(nameOf(VisualCodeDecoder().decodeDetailed(text).diagnostics.stage), "no_image");
    EXPECT_EQ(nameOf(decoder.decodeDetailed(Bytes{}).diagnostics.stage), "no_image");

    // A blank image: no blobs, the last attempt is the full frame turned three times.
    const auto blank =
        decoder.decodeDetailed(VisualCodeImageIo::encodePng(test::blank(300, 200, 255)));
    EXPECT_EQ(nameOf(blank.diagnostics.stage), "blobs");
    EXPECT_EQ(blank.diagnostics.blobCount, 0);
    EXPECT_EQ(nameOf(blank.diagnostics.crop), "full");
    EXPECT_EQ(blank.diagnostics.rotationIndex, 3);
    EXPECT_EQ(blank.diagnostics.imageWidth, 200);
    EXPECT_EQ(blank.diagnostics.imageHeight, 300);
    EXPECT_EQ(blank.diagnostics.threshold, 127);
    const auto blankLines = blank.diagnostics.toLines();
    ASSERT_EQ(blankLines.size(), 2u);
    EXPECT_EQ(blankLines[1],
              "Stage: blobs \u00B7 Otsu=127 \u00B7 blobs=0 \u00B7 triples=0 \u00B7 RS tries=0");

    // More than 12 damaged bytes: triples tried, every sampling fails Reed-Solomon.
    std::vector<bool> bits = VisualCodeEncoder().encodeToBits(test::packet(55));
    for (int b = 0; b < 20; ++b) {
        for (int j = 0; j < 8; ++j) {
            bits[8 * (5 * b) + j] = !bits[8 * (5 * b) + j];
        }
    }
    const auto damaged = decodeImage(VisualCodeRaster::render(bits, 640));
    EXPECT_FALSE(damaged.payload.has_value());
    EXPECT_EQ(nameOf(damaged.diagnostics.stage), "rs_fail");
    EXPECT_GT(damaged.diagnostics.rsAttempts, 0);
    EXPECT_LE(damaged.diagnostics.rsAttempts, 2 * 288);
    ASSERT_TRUE(damaged.diagnostics.bestTripleError.has_value());
    EXPECT_LT(*damaged.diagnostics.bestTripleError, 0.01);
    const auto lines = damaged.diagnostics.toLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[2].starts_with("Best triangle err: 0.00")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("Markers: a=")) << lines[3];

    // A recognised but damaged file is an error for the caller.
    Bytes png = VisualCodeImageIo::encodePng(test::blank(64, 64, 0));
    png.resize(40);
    EXPECT_THROW(decoder.decodeDetailed(png), VisualCodeImageError);
}

// The square of a raster placed so that its outer ring spans `share` of the frame's longer side,
// centred on (cx, cy) given as shares of the frame's width and height (clamped so the ring stays
// inside), turned by `degrees`.
std::array<std::array<double, 2>, 4> smallCodeCorners(int width, int height, double share,
                                                      double cx, double cy, double degrees) {
    const double longer = std::max(width, height);
    const double half = share * longer / (0.95 * 0.45 * 2) / 2;
    const double reach = share * longer / 2 + 0.01 * longer;
    const double x = std::clamp(cx * width, reach, width - reach);
    const double y = std::clamp(cy * height, reach, height - reach);
    const double a = degrees * 3.141592653589793 / 180;
    std::array<std::array<double, 2>, 4> corners;
    const int signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const double u = signs[i][0] * half;
        const double v = signs[i][1] * half;
        corners[i] = {x + u * std::cos(a) - v * std::sin(a), y + u * std::sin(a) + v * std::cos(a)};
    }
    return corners;
}

// A code whose outer ring spans 15 to 17% of the frame's longer side is too small for the centre
// crop and the whole frame; the tiles find it in every corner and along the edges, at any turn.
TEST(VisualCodeDecoder, SmallCodesAnywhereInTheFrame) {
    const struct {
        const char* where;
        double cx, cy, share, degrees;
    } cases[] = {
        {"top left", 0, 0, 0.15, 0},       {"top right", 1, 0, 0.15, 77},
        {"bottom right", 1, 1, 0.16, 181}, {"bottom left", 0, 1, 0.15, 300},
        {"top edge", 0.5, 0, 0.17, 45},    {"right edge", 1, 0.4, 0.15, 222},
    };
    VisualCodeDecoder decoder;
    unsigned seed = 90;
    for (const auto& c : cases) {
        const Bytes blob = test::packet(++seed, "CVSI");
        const auto photo =
            test::photograph(test::raster(blob, 400), 1800, 1200,
                             smallCodeCorners(1800, 1200, c.share, c.cx, c.cy, c.degrees), 6, seed);
        const auto result =
            decoder.decodeImageDetailed(photo.view(), std::chrono::steady_clock::now());
        EXPECT_EQ(result.payload, blob) << c.where << ": " << result.diagnostics.toLines()[1];
        EXPECT_EQ(nameOf(result.diagnostics.stage), "ok") << c.where;
        EXPECT_EQ(nameOf(result.diagnostics.crop), "tile") << c.where;
        const auto& d = result.diagnostics;
        EXPECT_EQ(d.toLines()[0], "Shot #0 \u00B7 " + std::to_string(d.elapsedMs) +
                                      "ms \u00B7 tile rot0 \u00B7 " + std::to_string(d.imageWidth) +
                                      "\u00D7" + std::to_string(d.imageHeight));
    }
}

// When the tiles find nothing either, the result is exactly the last specified attempt's: the
// whole frame turned three times. Here a small code with too many damaged bytes gives the tiles
// triples to sample, and every sampling fails.
TEST(VisualCodeDecoder, FailedTileSearchKeepsTheLastSpecifiedAttempt) {
    std::vector<bool> bits = VisualCodeEncoder().encodeToBits(test::packet(57));
    for (int b = 0; b < 20; ++b) {
        for (int j = 0; j < 8; ++j) {
            bits[8 * (5 * b) + j] = !bits[8 * (5 * b) + j];
        }
    }
    const auto photo = test::photograph(VisualCodeRaster::render(bits, 400), 1200, 900,
                                        smallCodeCorners(1200, 900, 0.16, 1, 1, 30), 4, 3);
    VisualCodeDecoder decoder;
    const auto result = decoder.decodeImageDetailed(photo.view(), std::chrono::steady_clock::now());
    ASSERT_FALSE(result.payload.has_value());

    std::vector<std::uint8_t> turned;
    int width = 0;
    int height = 0;
    visual_code_stages::rotateQuarter(visual_code_stages::toGray8(photo.view()), 1200, 900, 3,
                                      turned, width, height);
    const auto last = VisualCodeDecoder().decodeLuminanceDetailed(turned, width, height);
    auto expected = last.diagnostics;
    expected.crop = VisualCodeCrop::full;
    expected.rotationIndex = 3;
    expected.imageWidth = 900;
    expected.imageHeight = 1200;
    expected.elapsedMs = result.diagnostics.elapsedMs;
    EXPECT_EQ(result.diagnostics.toLines(), expected.toLines());
    EXPECT_EQ(result.diagnostics.bestTripleError, expected.bestTripleError);
}

// An attempt limit ends a hopeless decode early over all crops, turns and tiles, while a code
// that reads within the limit still reads.
TEST(VisualCodeDecoder, SearchLimitsEndTheSearchEarly) {
    std::vector<bool> bits = VisualCodeEncoder().encodeToBits(test::packet(58));
    for (int b = 0; b < 20; ++b) {
        for (int j = 0; j < 8; ++j) {
            bits[8 * (5 * b) + j] = !bits[8 * (5 * b) + j];
        }
    }
    const auto damaged = test::photograph(VisualCodeRaster::render(bits, 400), 900, 700,
                                          smallCodeCorners(900, 700, 0.3, 1, 1, 10), 4, 3);
    VisualCodeDecoder unlimited;
    const auto full =
        unlimited.decodeImageDetailed(damaged.view(), std::chrono::steady_clock::now());
    ASSERT_FALSE(full.payload.has_value());
    ASSERT_GT(full.diagnostics.rsAttempts, 10);

    VisualCodeDecoder limited;
    limited.setAttemptLimit(10);
    const auto cut = limited.decodeImageDetailed(damaged.view(), std::chrono::steady_clock::now());
    EXPECT_FALSE(cut.payload.has_value());
    EXPECT_LE(cut.diagnostics.rsAttempts, 10);

    const Bytes blob = test::packet(22);
    VisualCodeDecoder reader = VisualCodeImageIo::makeDecoder();
    reader.setAttemptLimit(10);
    const auto read = reader.decodeDetailed(VisualCodeImageIo::rasterPacketPng(blob, 640));
    ASSERT_TRUE(read.payload.has_value());
    EXPECT_EQ(*read.payload, blob);

    // A small code in the last corner the tiles reach is found by the full tile search only.
    const Bytes small = test::packet(23, "CVSI");
    const auto corner = test::photograph(test::raster(small, 400), 1800, 1200,
                                         smallCodeCorners(1800, 1200, 0.16, 1, 1, 0), 6, 23);
    VisualCodeDecoder everyTile;
    EXPECT_EQ(
        everyTile.decodeImageDetailed(corner.view(), std::chrono::steady_clock::now()).payload,
        small);
    VisualCodeDecoder fewTiles;
    fewTiles.setTileLimit(2);
    EXPECT_FALSE(fewTiles.decodeImageDetailed(corner.view(), std::chrono::steady_clock::now())
                     .payload.has_value());
}

// Over the tile search too, a result is the packet shown or none: small codes at many places
// and turns, some damaged beyond repair.
TEST(VisualCodeDecoder, TileSearchNeverReturnsAnotherPacket) {
    VisualCodeDecoder decoder;
    std::vector<int> wrong;
    std::vector<int> missed;
    for (int k = 0; k < 8; ++k) {
        const Bytes blob = test::packet(700 + static_cast<unsigned>(k));
        std::vector<bool> bits = VisualCodeEncoder().encodeToBits(blob);
        const bool damaged = k % 3 == 2;
        for (int b = 0; damaged && b < 14; ++b) {
            bits[8 * (7 * b) + 3] = !bits[8 * (7 * b) + 3];
        }
        const auto photo =
            test::photograph(VisualCodeRaster::render(bits, 400), 1500, 1000,
                             smallCodeCorners(1500, 1000, 0.16 + 0.01 * (k % 3), (k % 4) / 3.0,
                                              (k % 5) / 4.0, 47.0 * k),
                             5, 20 + static_cast<unsigned>(k));
        const auto result =
            decoder.decodeImageDetailed(photo.view(), std::chrono::steady_clock::now());
        if (result.payload && *result.payload != blob) {
            wrong.push_back(k);
        } else if (!result.payload && !damaged) {
            missed.push_back(k);
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " gave another packet, first " << wrong.front();
    EXPECT_TRUE(missed.empty()) << missed.size() << " gave nothing, first " << missed.front();
}

// Speed work on the decoder must not change what it does: on cluttered photos without a code the
// search analyses the same grey images, runs the same Reed-Solomon attempts and reports the same
// diagnostics as the decoder these figures were recorded from. They are the figures of the
// shortened search: it skips quarter turns whose blobs are turn 0's (the full frame's last turn,
// the reported one, still runs), ends an assignment's affine scales when the first scale shows
// texture instead of dots, searches only the kSearchedTiles tiles whose coarse views show the
// best plausible triples with a fourth marker, and re-crops a tile's triple only when its
// sampling of the tile itself shows dots (also for a triple checked after an earlier re-crop). The
// coarse views' blobs come from one search of the reduced frame per tile size (two grey images
// instead of one per tile), which ranks the tiles a little differently. So it analyses fewer images
// and runs far fewer Reed-Solomon attempts than the search before (and the reported attempt's "RS
// tries" fall with the texture check), while the reported blobs, triples and triangle errors are
// the same.
TEST(VisualCodeDecoder, NoCodeSearchRunsTheRecordedAttempts) {
    struct Case {
        const char* name;  // photo of visual_code_clutter.h
        int width;         // photo size
        int height;
        int images;               // grey images searched
        int rsAttempts;           // Reed-Solomon attempts of the whole decode
        const char* stageLine;    // the reported attempt's second diagnostic line
        double bestTripleError;   // its best triangle error, exactly
        const char* markersLine;  // its blob summaries
    };
    const Case cases[] = {
        {"desk-wood", 2400, 1800, 24, 163,
         "Stage: rs_fail · Otsu=164 · blobs=4 · triples=4 · RS tries=0", 0.070977588771986566,
         "Markers: a=4571 @827,729 | a=3346 @388,315 | a=2057 @520,319 | a=1078 @438,344"},
        {"desk-fabric", 2400, 1800, 17, 44,
         "Stage: rs_fail · Otsu=155 · blobs=5 · triples=6 · RS tries=0", 0.27900506272406289,
         "Markers: a=5517 @619,35 | a=4593 @173,122 | a=3010 @38,387 | a=1865 @519,114 | a=1145 "
         "@249,1299"},
        {"desk-shadow", 2400, 1800, 19, 93,
         "Stage: rs_fail · Otsu=104 · blobs=8 · triples=6 · RS tries=14", 0.029882056049768568,
         "Markers: a=5108 @714,917 | a=5036 @69,1312 | a=4990 @135,460 | a=4834 @424,685 | a=4289 "
         "@654,593 | a=4063 @776,1141"},
        {"discs", 2400, 1800, 20, 95, "Stage: rs_fail · Otsu=91 · blobs=8 · triples=6 · RS tries=2",
         0.13366489196079612,
         "Markers: a=20674 @75,898 | a=3830 @164,1062 | a=3740 @242,1109 | a=3652 @265,493 | "
         "a=3401 @100,757 | a=3347 @28,960"},
        {"discs", 4000, 3000, 19, 73, "Stage: rs_fail · Otsu=91 · blobs=8 · triples=6 · RS tries=5",
         0.10358273739681345,
         "Markers: a=20125 @72,900 | a=3832 @164,1062 | a=3723 @241,1109 | a=3661 @265,494 | "
         "a=3398 @100,757 | a=3349 @28,960"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width));
        const auto photos = test::clutterPhotos();
        const auto photo =
            std::find_if(photos.begin(), photos.end(),
                         [&](const test::ClutterPhoto& p) { return p.name == c.name; });
        ASSERT_NE(photo, photos.end());
        const auto image = test::clutteredPhoto(photo->kind, photo->seed, c.width, c.height);
        VisualCodeDecoder decoder;
        const auto result =
            decoder.decodeImageDetailed(image.view(), std::chrono::steady_clock::now());
        EXPECT_FALSE(result.payload.has_value());
        EXPECT_EQ(decoder.lastWork().images, c.images);
        EXPECT_EQ(decoder.lastWork().rsAttempts, c.rsAttempts);
        const auto lines = result.diagnostics.toLines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0].substr(lines[0].find("full")), "full rot3 \u00B7 1050\u00D71400");
        EXPECT_EQ(lines[1], c.stageLine);
        EXPECT_EQ(result.diagnostics.bestTripleError, c.bestTripleError);
        EXPECT_EQ(lines[3], c.markersLine);
    }
}

// A code photographed into a cluttered photo: the code's square from test::photograph over the
// clutter of visual_code_clutter.h, so the search's shortcuts meet both a real code and the
// texture and blobs they are meant to pass over.
VisualCodeRgbImage codeInClutter(const VisualCodeRgbImage& code, const std::string& clutter,
                                 int width, int height,
                                 const std::array<std::array<double, 2>, 4>& corners,
                                 unsigned seed) {
    const auto photos = test::clutterPhotos();
    const auto found = std::find_if(photos.begin(), photos.end(),
                                    [&](const test::ClutterPhoto& p) { return p.name == clutter; });
    EXPECT_NE(found, photos.end()) << clutter;
    VisualCodeRgbImage out = test::clutteredPhoto(found->kind, found->seed, width, height);
    const auto shot = test::photograph(code, width, height, corners, 6, seed);
    // Inside the convex quadrilateral: the same side of all four edges.
    const auto inside = [&](double x, double y) {
        int sign = 0;
        for (int i = 0; i < 4; ++i) {
            const auto& a = corners[i];
            const auto& b = corners[(i + 1) % 4];
            const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
            const int s = cross > 0 ? 1 : -1;
            if (sign != 0 && s != sign) {
                return false;
            }
            sign = s;
        }
        return true;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (inside(x + 0.5, y + 0.5)) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
                std::copy_n(shot.pixels.begin() + static_cast<std::ptrdiff_t>(at), 3,
                            out.pixels.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }
    return out;
}

// The no-code shortcuts keep real codes: a large code in clutter reads at turn 0 of the centre
// crop whatever its own quarter turn (so the later turns, skipped when they see turn 0's blobs,
// have nothing to add), and a small code in clutter, seen only by the tiles, passes the tiles'
// coarse pre-check, the dot check before each re-crop and the texture check before
// Reed-Solomon. (A small code among the strewn discs is missed with or without the shortcuts:
// the discs crowd its markers out of the tiles' blobs.)
TEST(VisualCodeDecoder, NoCodeShortcutsKeepCodesInClutter) {
    const struct {
        const char* clutter;
        double share;      // outer ring over the frame's longer side
        double cx, cy;     // centre as shares of the frame
        double degrees;    // turn of the code
        const char* crop;  // where it is expected to read
    } cases[] = {
        {"desk-wood", 0.5, 0.5, 0.5, 0, "center"}, {"desk-wood", 0.5, 0.5, 0.5, 90, "center"},
        {"discs", 0.5, 0.5, 0.5, 180, "center"},   {"desk-shadow", 0.5, 0.5, 0.5, 270, "center"},
        {"desk-wood", 0.16, 0, 0, 30, "tile"},     {"desk-fabric", 0.16, 1, 1, 200, "tile"},
        {"desk-wood", 0.17, 1, 0, 300, "tile"},    {"desk-shadow", 0.16, 0, 1, 120, "tile"},
    };
    VisualCodeDecoder decoder;
    unsigned seed = 300;
    for (const auto& c : cases) {
        const Bytes blob = test::packet(++seed, "CVSI");
        const auto photo =
            codeInClutter(test::raster(blob, c.share > 0.3 ? 700 : 400), c.clutter, 1800, 1200,
                          smallCodeCorners(1800, 1200, c.share, c.cx, c.cy, c.degrees), seed);
        const auto result =
            decoder.decodeImageDetailed(photo.view(), std::chrono::steady_clock::now());
        const std::string where = std::string(c.clutter) + " " + std::to_string(c.degrees);
        EXPECT_EQ(result.payload, blob) << where << ": " << result.diagnostics.toLines()[1];
        EXPECT_EQ(nameOf(result.diagnostics.crop), c.crop) << where;
        if (std::string(c.crop) != "tile") {
            EXPECT_EQ(result.diagnostics.rotationIndex, 0) << where;
        }
    }
}

// The tile search run ahead on a second thread changes nothing: the same packet or none, the
// same reported attempt and the same work as the search in turn, whether the tiles find a code,
// find none after sampling, or are cancelled by a crop that reads. Grey frames start the search
// before the centre crop's later turns and hand it the full crop's reduction; colour frames
// start it at the full crop. One decoder runs every case, so nothing may carry over either.
TEST(VisualCodeDecoder, SearchAheadChangesNothing) {
    if (std::thread::hardware_concurrency() < 2) {
        GTEST_SKIP() << "one core: the search never runs ahead";
    }
    const Bytes small = test::packet(331, "CVSI");
    const Bytes large = test::packet(332);
    const struct {
        const char* name;
        VisualCodeRgbImage image;
        bool reads;
    } cases[] = {
        {"small code in a corner",
         codeInClutter(test::raster(small, 400), "desk-wood", 1800, 1200,
                       smallCodeCorners(1800, 1200, 0.16, 1, 0, 40), 331),
         true},
        {"no code",
         test::clutteredPhoto(test::clutterPhotos()[2].kind, test::clutterPhotos()[2].seed, 1800,
                              1200),
         false},
        {"bare raster", test::raster(large, 640), true},
    };
    VisualCodeDecoder inTurn;
    inTurn.setSearchAhead(false);
    VisualCodeDecoder ahead;
    const auto withoutTime = [](const VisualCodeDecodeDiagnostics& d) {
        auto lines = d.toLines();
        const std::string time = " \u00B7 " + std::to_string(d.elapsedMs) + "ms";
        lines[0].erase(lines[0].find(time), time.size());
        return lines;
    };
    for (const auto& c : cases) {
        const auto grey = visual_code_stages::toGray8(c.image.view());
        for (const auto& view : {c.image.view(), VisualCodeImageView::gray(
                                                     grey.data(), c.image.width, c.image.height)}) {
            SCOPED_TRACE(std::string(c.name) + (view.pixelStride == 1 ? ", grey" : ", colour"));
            const auto expected =
                inTurn.decodeImageDetailed(view, std::chrono::steady_clock::now());
            const auto result = ahead.decodeImageDetailed(view, std::chrono::steady_clock::now());
            EXPECT_EQ(expected.payload.has_value(), c.reads);
            EXPECT_EQ(result.payload, expected.payload);
            EXPECT_EQ(withoutTime(result.diagnostics), withoutTime(expected.diagnostics));
            EXPECT_EQ(result.diagnostics.bestTripleError, expected.diagnostics.bestTripleError);
            EXPECT_EQ(ahead.lastWork().images, inTurn.lastWork().images);
            EXPECT_EQ(ahead.lastWork().rsAttempts, inTurn.lastWork().rsAttempts);
        }
    }
}

// A raster with its fourth marker painted over (the raster's code radius is 0.45 of its side;
// the fourth marker sits at 182°, 0.84 of the radius from the centre, in a ring gap that holds
// no dots).
VisualCodeRgbImage withoutFourthMarker(VisualCodeRgbImage image) {
    const double radius = 0.45 * image.width;
    const double cx = image.width / 2.0 - 0.84 * radius;
    const double cy = image.height / 2.0;
    const double cover = 0.1 * radius;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= cover * cover) {
                const auto at = (static_cast<std::size_t>(y) * image.width + x) * 3;
                std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(at), 3, 255);
            }
        }
    }
    return image;
}

// Without its fourth marker a code has no homography and reads only through the affine fit's
// scales, which the texture check before Reed-Solomon must let through: rasters of several sides
// and the same code photographed at an angle.
TEST(VisualCodeDecoder, CodeWithoutItsFourthMarkerReadsThroughTheAffineFit) {
    VisualCodeDecoder decoder;
    for (const int side : {640, 901, 1200}) {
        const Bytes blob = test::packet(static_cast<unsigned>(side) + 5);
        const auto bare = withoutFourthMarker(test::raster(blob, side));
        const auto result =
            decoder.decodeImageDetailed(bare.view(), std::chrono::steady_clock::now());
        EXPECT_EQ(result.payload, blob) << side << ": " << result.diagnostics.toLines()[1];
        EXPECT_EQ(result.diagnostics.blobCount, 3) << side;  // the fourth marker is gone
        const auto angled = test::photograph(
            withoutFourthMarker(test::raster(blob, 700)), 1280, 960,
            {{{380, 170}, {930, 230}, {880, 820}, {330, 760}}}, 12, static_cast<unsigned>(side));
        EXPECT_EQ(
            decoder.decodeImageDetailed(angled.view(), std::chrono::steady_clock::now()).payload,
            blob)
            << side << " angled";
    }
}

TEST(VisualCodeDecoder, LuminanceEntryPoint) {
    const Bytes blob = test::packet(66);
    const auto image = test::raster(blob, 800);
    const auto grey = visual_code_stages::toGray8(image.view());
    VisualCodeDecoder decoder;
    const auto result = decoder.decodeLuminanceDetailed(grey, 800, 800);
    EXPECT_EQ(result.payload, blob);
    EXPECT_EQ(nameOf(result.diagnostics.stage), "ok");
    EXPECT_EQ(nameOf(result.diagnostics.crop), "full");
    EXPECT_EQ(result.diagnostics.imageWidth, 0);
    EXPECT_EQ(result.diagnostics.blobSummaries.size(), 4u);
    EXPECT_THROW(decoder.decodeLuminanceDetailed(grey, 800, 801), VisualCodeArgumentError);
    EXPECT_THROW(decoder.decodeLuminanceDetailed(grey, 0, 800), VisualCodeArgumentError);
    // A tiny frame is harmless.
    EXPECT_EQ(nameOf(decoder.decodeLuminanceDetailed(Bytes{0}, 1, 1).diagnostics.stage), "blobs");
}

TEST(VisualCodeDecodeDiagnostics, LinesFormat) {
    VisualCodeDecodeDiagnostics d;
    d.stage = VisualCodeStage::rsFail;
    d.crop = VisualCodeCrop::center;
    d.rotationIndex = 2;
    d.imageWidth = 1008;
    d.imageHeight = 1008;
    d.threshold = 131;
    d.blobCount = 5;
    d.blobSummaries = {"a=2400 @504,263", "a=1700 @720,470"};
    d.tripleCount = 6;
    d.bestTripleError = 0.01234;
    d.rsAttempts = 288;
    d.elapsedMs = 57;
    const std::vector<std::string> expected = {
        "Shot #0 \u00B7 57ms \u00B7 center rot2 \u00B7 1008\u00D71008",
        "Stage: rs_fail \u00B7 Otsu=131 \u00B7 blobs=5 \u00B7 triples=6 \u00B7 RS tries=288",
        "Best triangle err: 0.012",
        "Markers: a=2400 @504,263 | a=1700 @720,470",
    };
    EXPECT_EQ(d.toLines(), expected);
    d.bestTripleError = 2.0;
    EXPECT_EQ(d.toLines()[2], "Best triangle err: 2.000");
    d.bestTripleError.reset();
    d.blobSummaries.clear();
    EXPECT_EQ(d.toLines().size(), 2u);
}

// Qt applications take LC_NUMERIC from the user's locale; the diagnostic line keeps its point.
TEST(VisualCodeDecodeDiagnostics, BestErrorIgnoresACommaLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    struct Restore {
        std::string name;
        ~Restore() { std::setlocale(LC_NUMERIC, name.c_str()); }
    } restore{saved};
    const char* chosen = nullptr;
    for (const char* name : {"hu_HU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "hu_HU.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << chosen;  // the locale really writes a comma
    VisualCodeDecodeDiagnostics d;
    d.bestTripleError = 0.01234;
    EXPECT_EQ(d.toLines()[2], "Best triangle err: 0.012");
    d.bestTripleError = 12.3456;
    EXPECT_EQ(d.toLines()[2], "Best triangle err: 12.346");
}

}  // namespace
}  // namespace norrin
