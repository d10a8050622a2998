// Speed and memory of the circular-code codec, measured side by side in one run:
// - a 4000 × 3000 camera-like JPEG with a code about 1200 px across: our decode against the JPEG
//   decode alone (goal ≤ 2×) and, in turns, against ZXing-C++ reading a QR code of the same 77
//   bytes in the same conditions (goal: ratio ≤ 0.6);
// - a 640 raster decoded (goal ≤ 15 ms); a 1600 raster drawn and PNG-encoded against the PNG
//   encoding alone, in turns within one benchmark (goal: ratio ≤ 1.2);
// - a 12 MP photo with no code (goal ≤ 1 s) and the peak memory of that decode (goal ≤ 3× the
//   decoded image's own size);
// - the no-code worst case: cluttered, textured, unevenly lit 12 MP photos and one strewn with
//   dark round blobs, where every crop, turn and tile of the search runs and finds many
//   marker-like blobs, in turns against ZXing-C++ looking for a QR code in the same photos (goal:
//   ratio ≤ 1.0 and never over 300 ms);
// - a 12 MP photo with a small code (outer ring 15% of the longer side) in a corner against the
//   same code centred, in turns (goal: corner ≤ 2× centred).
#include <benchmark/benchmark.h>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "in_turns.h"
#include "norrin_visual_code/visual_code_decoder.h"
#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "norrin_visual_code/visual_code_raster.h"
#include "visual_code_clutter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes packet() {
    Bytes out(77);
    std::mt19937 rng(77);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng() & 0xFF);
    }
    out[0] = 'C';
    out[1] = 'R';
    out[2] = 'V';
    out[3] = 'N';
    return out;
}

QImage qimageOf(const norrin::VisualCodeRgbImage& image) {
    return QImage(image.pixels.data(), image.width, image.height, image.width * 3,
                  QImage::Format_RGB888)
        .copy();
}

Bytes jpegOf(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return Bytes(bytes.begin(), bytes.end());
}

// Where and how large a picture is placed in a camera frame.
struct Placement {
    double x = 2000;     // centre column
    double y = 1500;     // centre row
    double side = 1200;  // width of the picture's square before the slight foreshortening
};

// A 4000 × 3000 frame: a desk-like background with uneven light, sensor noise and some dark
// clutter (`clutter` shapes of marker size and larger when textured), and optionally a picture
// (the code), turned and foreshortened.
QImage cameraFrame(const QImage* subject, unsigned seed, Placement at = {}, int clutter = 0) {
    QImage frame(4000, 3000, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const int light = 150 + (x * 60) / 4000 + (y * 30) / 3000 + static_cast<int>(rng() % 9);
            row[x] = qRgb(light, light - 6, light - 14);
        }
    }
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 38, 36));
    for (int i = 0; i < 14; ++i) {  // clutter: pens, keys, printed text blocks
        painter.drawRect(static_cast<int>(rng() % 3800), static_cast<int>(rng() % 2850),
                         20 + static_cast<int>(rng() % 180), 8 + static_cast<int>(rng() % 40));
    }
    for (int i = 0; i < clutter; ++i) {  // buttons, coins, letters, shadows: many blob-like shapes
        const int grey = 20 + static_cast<int>(rng() % 90);
        painter.setBrush(QColor(grey, grey, grey));
        const int x = static_cast<int>(rng() % 4000);
        const int y = static_cast<int>(rng() % 3000);
        const int r = 6 + static_cast<int>(rng() % 40);
        if (i % 3 == 0) {
            painter.drawRect(x, y, r * 2, r / 2 + 3);
        } else {
            painter.drawEllipse(QPoint(x, y), r, r * (6 + static_cast<int>(rng() % 6)) / 10);
        }
    }
    painter.setBrush(QColor(40, 38, 36));
    if (subject != nullptr) {
        QTransform t;
        t.translate(at.x, at.y);
        t.rotate(11);
        t.shear(0.05, 0.02);
        t.scale(at.side / subject->width(), at.side * 0.95 / subject->height());
        t.translate(-subject->width() / 2.0, -subject->height() / 2.0);
        painter.setTransform(t);
        painter.drawImage(0, 0, *subject);
    }
    painter.end();
    return frame;
}

struct Fixtures {
    Bytes blob = packet();
    Bytes codePhoto;       // JPEG of the circular code in a 12 MP frame
    Bytes qrPhoto;         // JPEG of a QR code of the same bytes in the same conditions
    Bytes emptyPhoto;      // JPEG of a 12 MP frame without a code
    Bytes clutteredPhoto;  // JPEG of a 12 MP cluttered, textured frame without a code
    Bytes smallCentred;    // JPEG of a 12 MP frame with a small code in its centre
    Bytes smallCorner;     // the same code in the frame's top-left corner
    Bytes raster640;       // PNG of a 640 raster
    norrin::VisualCodeRgbImage raster1600;  // the 1600 raster's pixels
    std::vector<bool> bits;

    Fixtures() {
        bits = norrin::VisualCodeEncoder().encodeToBits(blob);
        const QImage code = qimageOf(norrin::VisualCodeRaster::render(bits, 1000));
        codePhoto = jpegOf(cameraFrame(&code, 1), 90);
        std::string latin1(blob.begin(), blob.end());
        const ZXing::BitMatrix matrix =
            ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                .setEncoding(ZXing::CharacterSet::ISO8859_1)
                .setMargin(4)
                .encode(std::wstring(latin1.begin(), latin1.end()), 1000, 1000);
        QImage qr(matrix.width(), matrix.height(), QImage::Format_RGB32);
        for (int y = 0; y < matrix.height(); ++y) {
            for (int x = 0; x < matrix.width(); ++x) {
                qr.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        }
        qrPhoto = jpegOf(cameraFrame(&qr, 1), 90);
        emptyPhoto = jpegOf(cameraFrame(nullptr, 2), 90);
        clutteredPhoto = jpegOf(cameraFrame(nullptr, 3, {}, 900), 90);
        // The raster's outer ring spans 0.855 of its side: 600 px is 15% of the frame's 4000.
        const double smallSide = 600 / 0.855;
        smallCentred = jpegOf(cameraFrame(&code, 4, {2000, 1500, smallSide}), 90);
        const double reach = smallSide * 0.62;  // the turned square's half extent, about
        smallCorner = jpegOf(cameraFrame(&code, 4, {reach, reach, smallSide}), 90);
        raster640 = norrin::VisualCodeImageIo::png(bits, 640);
        raster1600 = norrin::VisualCodeRaster::render(bits, 1600);
    }
};

const Fixtures& fixtures() {
    static const Fixtures f;
    return f;
}

QImage readJpeg(const Bytes& bytes) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

void BM_PhotoJpegDecodeOnly(benchmark::State& state) {
    const auto& f = fixtures();
    for (auto _ : state) {
        benchmark::DoNotOptimize(readJpeg(f.codePhoto).constBits());
    }
}
BENCHMARK(BM_PhotoJpegDecodeOnly)->Unit(benchmark::kMillisecond);

// ZXing-C++ looking for a QR code in JPEG bytes (the JPEG decode included, as in ours).
ZXing::Result zxingRead(const Bytes& jpeg) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const QImage image = readJpeg(jpeg);
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(),
                                ZXing::ImageFormat::BGRX, static_cast<int>(image.bytesPerLine()));
    return ZXing::ReadBarcode(view, hints);
}

// Our decode of the circular-code photo against ZXing reading the QR photo, in turns
// (in_turns.h); "ratio" is ours over ZXing's.
void BM_PhotoDecodeAgainstZxing(benchmark::State& state) {
    const auto& f = fixtures();
    norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
    bool ours = true;
    bool theirs = true;
    corvane::bench::timeInTurns(
        state, "zxing_ms",
        [&] {
            const ZXing::Result result = zxingRead(f.qrPhoto);
            theirs = theirs && result.isValid() && result.bytes().size() == 77;
        },
        "decode_ms", [&] { ours = ours && decoder.decodeDetailed(f.codePhoto).payload == f.blob; });
    if (!ours || !theirs) {
        state.SkipWithError(!ours ? "the photo's code did not decode"
                                  : "ZXing did not read the QR photo");
    }
}
BENCHMARK(BM_PhotoDecodeAgainstZxing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Raster640Decode(benchmark::State& state) {
    const auto& f = fixtures();
    norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
    for (auto _ : state) {
        const auto result = decoder.decodeDetailed(f.raster640);
        if (result.payload != f.blob) {
            state.SkipWithError("the raster did not decode");
            break;
        }
    }
}
BENCHMARK(BM_Raster640Decode)->Unit(benchmark::kMillisecond);

// The PNG encoding alone and the drawing followed by the encoding, in turns (in_turns.h).
void BM_Raster1600DrawAndPng(benchmark::State& state) {
    const auto& f = fixtures();
    corvane::bench::timeInTurns(
        state, "png_only_ms",
        [&] {
            benchmark::DoNotOptimize(norrin::VisualCodeImageIo::encodePng(f.raster1600).data());
        },
        "draw_and_png_ms",
        [&] { benchmark::DoNotOptimize(norrin::VisualCodeImageIo::png(f.bits, 1600).data()); });
}
BENCHMARK(BM_Raster1600DrawAndPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PhotoWithoutCode(benchmark::State& state) {
    const auto& f = fixtures();
    norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
    for (auto _ : state) {
        const auto result = decoder.decodeDetailed(f.emptyPhoto);
        benchmark::DoNotOptimize(result.diagnostics.rsAttempts);
        if (result.payload) {
            state.SkipWithError("a code was found in an empty photo");
            break;
        }
    }
}
BENCHMARK(BM_PhotoWithoutCode)->Unit(benchmark::kMillisecond);

// A no-code photo of the worst-case set as JPEG bytes: 0 is the cluttered frame above (marker-
// sized shapes on the plain desk), 1 … 4 the generated set of visual_code_clutter.h.
struct NoCodePhoto {
    std::string name;
    Bytes jpeg;
};

const NoCodePhoto& noCodePhoto(std::size_t index) {
    static std::vector<NoCodePhoto> photos = [] {
        std::vector<NoCodePhoto> out;
        out.push_back({"desk-shapes", fixtures().clutteredPhoto});
        for (const auto& photo : norrin::test::clutterPhotos()) {
            const auto rgb = norrin::test::clutteredPhoto(photo.kind, photo.seed, 4000, 3000);
            out.push_back({photo.name, jpegOf(qimageOf(rgb), 90)});
        }
        return out;
    }();
    return photos.at(index);
}

// The no-code worst case: every crop, turn and tile runs, and the clutter gives them blobs and
// triples to try. Our decode against ZXing looking for a QR code in the same photo, in turns;
// "ratio" is ours over ZXing's. Counters: the reported attempt's Reed-Solomon tries, and the
// whole decode's tries and analysed grey images.
void BM_NoCodePhotoAgainstZxing(benchmark::State& state) {
    const NoCodePhoto& photo = noCodePhoto(static_cast<std::size_t>(state.range(0)));
    norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
    bool empty = true;
    int reportedTries = 0;
    corvane::bench::timeInTurns(
        state, "zxing_ms", [&] { empty = empty && !zxingRead(photo.jpeg).isValid(); }, "decode_ms",
        [&] {
            const auto result = decoder.decodeDetailed(photo.jpeg);
            empty = empty && !result.payload;
            reportedTries = result.diagnostics.rsAttempts;
        });
    if (!empty) {
        state.SkipWithError("a code was found in a photo without one");
    }
    state.SetLabel(photo.name);
    state.counters["rs_tries"] = reportedTries;
    state.counters["rs_tries_all"] = decoder.lastWork().rsAttempts;
    state.counters["images"] = decoder.lastWork().images;
}
BENCHMARK(BM_NoCodePhotoAgainstZxing)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5);

// The small code centred and in a corner, in turns (in_turns.h); both are found by the tile
// search, after the crops and turns have failed.
void BM_SmallCodeCornerAgainstCentre(benchmark::State& state) {
    const auto& f = fixtures();
    norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
    bool read = true;
    corvane::bench::timeInTurns(
        state, "centred_ms",
        [&] { read = read && decoder.decodeDetailed(f.smallCentred).payload == f.blob; },
        "corner_ms",
        [&] { read = read && decoder.decodeDetailed(f.smallCorner).payload == f.blob; });
    if (!read) {
        state.SkipWithError("a small code did not decode");
    }
}
BENCHMARK(BM_SmallCodeCornerAgainstCentre)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Peak resident memory added by one 12 MP decode with a fresh decoder, against the decoded
// image's own size (the 4000 × 3000 four-byte-per-pixel QImage the reader produces). Argument 0
// is the photo with a code (it usually ends on the centre crop), 1 the photo without one (every
// crop and turn runs: the worst case). Freed heap is handed back to the system before the
// baseline is taken, so memory the decode reuses counts towards its peak.
void BM_PhotoDecodePeakMemory(benchmark::State& state) {
    const auto& f = fixtures();
    const Bytes& photo = state.range(0) == 0 ? f.codePhoto : f.emptyPhoto;
    double peakMb = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const long before = statusKb("VmRSS:");
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";  // resets the peak resident size to the current one
        }
        norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
        const auto result = decoder.decodeDetailed(photo);
        benchmark::DoNotOptimize(result.payload);
        peakMb = std::max(peakMb, static_cast<double>(statusKb("VmHWM:") - before) / 1024.0);
    }
    const double imageMb = 4000.0 * 3000.0 * 4.0 / (1024.0 * 1024.0);
    state.SetLabel(state.range(0) == 0 ? "photo with a code" : "photo without a code");
    state.counters["peak_MB"] = peakMb;
    state.counters["image_MB"] = imageMb;
    state.counters["peak_per_image"] = peakMb / imageMb;
}
BENCHMARK(BM_PhotoDecodePeakMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// The tile search run ahead on a second thread against the search in turn (setSearchAhead), in
// turns: 0 the photo with a code (it reads at once, so nothing runs ahead), 1 the small code in a
// corner (found by the tiles), 2 … 6 the no-code photos above.
void BM_TileSearchAheadAgainstInTurn(benchmark::State& state) {
    const auto& f = fixtures();
    const int index = static_cast<int>(state.range(0));
    const Bytes& photo = index == 0   ? f.codePhoto
                         : index == 1 ? f.smallCorner
                                      : noCodePhoto(static_cast<std::size_t>(index - 2)).jpeg;
    norrin::VisualCodeDecoder inTurn = norrin::VisualCodeImageIo::makeDecoder();
    inTurn.setSearchAhead(false);
    norrin::VisualCodeDecoder ahead = norrin::VisualCodeImageIo::makeDecoder();
    bool same = true;
    corvane::bench::timeInTurns(
        state, "in_turn_ms",
        [&] { benchmark::DoNotOptimize(inTurn.decodeDetailed(photo).payload); }, "ahead_ms",
        [&] {
            benchmark::DoNotOptimize(ahead.decodeDetailed(photo).payload);
            same = same && ahead.lastWork().rsAttempts == inTurn.lastWork().rsAttempts &&
                   ahead.lastWork().images == inTurn.lastWork().images;
        });
    if (!same) {
        state.SkipWithError("the search ahead did other work than the search in turn");
    }
}
BENCHMARK(BM_TileSearchAheadAgainstInTurn)
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
