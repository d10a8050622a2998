// The largest images the program reads, decoded whole:
// - a 48-megapixel camera JPEG (8000 × 6000) with a code about 3000 px across;
// - the 10000-pixel raster that `corvane-cli code encode --size 10000` draws.
// Both must decode; the peak resident memory of each decode is set against the decoded image's
// own size (goal ≤ 3×).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "norrin_visual_code/visual_code_raster.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes packet() {
    Bytes out(77);
    std::mt19937 rng(48);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng() & 0xFF);
    }
    out[0] = 'C';
    out[1] = 'V';
    out[2] = 'S';
    out[3] = 'I';
    return out;
}

// An 8000 × 6000 grey-paper JPEG with the code drawn 3000 px across, a little off centre, and
// sensor-like noise.
Bytes cameraJpeg(const Bytes& blob) {
    const norrin::VisualCodeRgbImage code =
        norrin::VisualCodeRaster::render(norrin::VisualCodeEncoder().encodeToBits(blob), 3000);
    const QImage codeImage =
        QImage(code.pixels.data(), code.width, code.height, code.width * 3, QImage::Format_RGB888);
    QImage photo(8000, 6000, QImage::Format_RGB32);
    photo.fill(QColor(214, 210, 200));
    {
        QPainter painter(&photo);
        painter.drawImage(2700, 1400, codeImage);
    }
    std::mt19937 rng(6000);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); x += 3) {
            const int n = static_cast<int>(noise(rng));
            const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
            row[x] =
                qRgb(clamp(qRed(row[x]) + n), clamp(qGreen(row[x]) + n), clamp(qBlue(row[x]) + n));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(photo);
    return Bytes(bytes.begin(), bytes.end());
}

struct Fixtures {
    Bytes blob = packet();
    Bytes photo = cameraJpeg(blob);
    Bytes raster = norrin::VisualCodeImageIo::rasterPacketPng(blob, 10000);
};

const Fixtures& fixtures() {
    static const Fixtures f;
    return f;
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return 0;
}

// Decodes one large image per iteration with a fresh decoder and records the peak resident
// memory the decode added. Argument 0 is the 48 MP photo, 1 the 10000-pixel raster. The decoded
// image is the four-byte-per-pixel QImage the reader produces.
void BM_LargeImageDecode(benchmark::State& state) {
    const auto& f = fixtures();
    const bool photo = state.range(0) == 0;
    const Bytes& bytes = photo ? f.photo : f.raster;
    const double pixels = photo ? 8000.0 * 6000.0 : 10000.0 * 10000.0;
    double peakMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const long before = statusKb("VmRSS:");
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";  // resets the peak resident size to the current one
        }
        state.ResumeTiming();
        norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
        const auto result = decoder.decodeDetailed(bytes);
        state.PauseTiming();
        peakMb = std::max(peakMb, static_cast<double>(statusKb("VmHWM:") - before) / 1024.0);
        if (!result.payload || *result.payload != f.blob) {
            state.SkipWithError("the code was not read");
            break;
        }
        state.ResumeTiming();
    }
    const double imageMb = pixels * 4.0 / (1024.0 * 1024.0);
    state.SetLabel(photo ? "48 MP camera JPEG" : "10000-pixel raster PNG");
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    state.counters["image_MB"] = imageMb;
    state.counters["peak_MB"] = peakMb;
    state.counters["peak_per_image"] = peakMb / imageMb;
}
BENCHMARK(BM_LargeImageDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
