// The link circle on screen: from the request (the display shown with a packet) to the circle
// painted, at 240 and 1600 logical pixels, and the longest the UI thread was held up on the way
// (goal: never more than 16 ms; encoding, rasterising, PNG and scaling all run in a worker).
//  - time: request to the first paint that shows the raster (wall clock, worker included);
//  - max_stall_ms: the longest single turn of the event loop (or the request itself) seen in any
//    iteration, which is what a user would feel as a dropped frame (wall clock: on a busy machine
//    it includes time the thread was not scheduled at all);
//  - max_stall_cpu_ms: the same turn measured in the UI thread's own CPU time, the part this code
//    is answerable for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <ctime>

#include "device_link/device_link_payload.h"
#include "screens/corvane_visual_code.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

QApplication& application() {
    static int argc = 1;
    static char name[] = "link_circle_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The calling thread's CPU time in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

QByteArray packet(int round) {
    const std::int64_t now = 1'800'000'000;
    const Bytes bytes = DeviceLinkPayload::encode(Bytes(16, static_cast<std::uint8_t>(round)),
                                                  Bytes(32, 0x5a), now, now + 600);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Notes the first paint of the display once its raster is there.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(CorvaneVisualCode& code) : code_(code) { code.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && code_.hasRaster()) {
            painted = true;
        }
        return false;
    }
    bool painted = false;

  private:
    CorvaneVisualCode& code_;
};

void circleOnScreen(benchmark::State& state) {
    application();
    const int size = static_cast<int>(state.range(0));
    double maxStallMs = 0;
    double maxStallCpuMs = 0;
    int round = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const double startCpu = threadCpuMs();
        CorvaneVisualCode code(packet(++round), size);
        PaintWatch watch(code);
        code.show();  // the request
        double stall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        maxStallMs = std::max(maxStallMs, stall);
        maxStallCpuMs = std::max(maxStallCpuMs, threadCpuMs() - startCpu);
        while (!watch.painted) {
            const Clock::time_point turn = Clock::now();
            const double turnCpu = threadCpuMs();
            QApplication::processEvents(QEventLoop::AllEvents);
            stall = std::chrono::duration<double, std::milli>(Clock::now() - turn).count();
            maxStallMs = std::max(maxStallMs, stall);
            maxStallCpuMs = std::max(maxStallCpuMs, threadCpuMs() - turnCpu);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["raster_px"] = CorvaneVisualCode::rasterSide(1.0, size);
    state.counters["max_stall_ms"] = maxStallMs;
    state.counters["max_stall_cpu_ms"] = maxStallCpuMs;
}
BENCHMARK(circleOnScreen)
    ->Arg(240)
    ->Arg(1600)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
