#pragma once

// The start-up report. It is compiled into the program only when the build turns on the CMake
// option CORVANE_STARTUP_REPORT (the benchmark build does); the shipped program has no such hook.
// When such a program runs with CORVANE_STARTUP_REPORT=1 it prints, on standard output, the
// wall-clock time of its first painted frame and its resident memory two seconds later, then
// quits (with CORVANE_STARTUP_REPORT=frame it quits at the first frame, for profiling start-up
// alone). tools/startup_compare runs it beside a bare Qt window that uses the
// same report. Header-only and Qt-only, so the bare window needs nothing else from Corvane.
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace corvane::startup {

// Nanoseconds since the Unix epoch (the comparison script sets them against its launch time).
inline long long wallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Resident memory of this process in KiB, from /proc/self/status; -1 when unknown.
inline long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// True when the environment asks for the report ("1"), or for the first frame only ("frame":
// the program quits as soon as it has painted, so a profiler sees nothing after it).
inline bool startupReportRequested() {
    const QString mode = qEnvironmentVariable("CORVANE_STARTUP_REPORT");
    return mode == QLatin1String("1") || mode == QLatin1String("frame");
}

// True when the report ends at the first frame.
inline bool startupReportEndsAtFirstFrame() {
    return qEnvironmentVariable("CORVANE_STARTUP_REPORT") == QLatin1String("frame");
}

// Watches the windows' expose and update events, which paint the widgets into the window's
// backing store and hand it to the window system; when the first of them that painted anything
// has returned, prints "first_frame_ns", then "rss_kib" two seconds later, and quits the
// application. The stamp is taken as the frame leaves, not on a later turn of the event loop,
// so work the program queues behind its first frame is not counted as part of it.
class StartupReport : public QObject {
  public:
    // Starts watching the application's events.
    explicit StartupReport(QApplication& application) : QObject(&application) {
        application.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (stamped_) {
            return false;
        }
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            painted_ = true;
            return false;
        }
        const bool framing =
            event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
        if (!framing || !watched->isWindowType()) {
            return false;
        }
        // Delivers the event here, so the moment it has been handled is known.
        watched->event(event);
        if (painted_) {
            stamped_ = true;
            report();
        }
        return true;
    }

  private:
    void report() {
        std::printf("first_frame_ns %lld\n", wallClockNs());
        std::fflush(stdout);
        if (startupReportEndsAtFirstFrame()) {
            // At once: work already queued behind the frame must not run.
            std::_Exit(0);
        }
        QTimer::singleShot(2000, this, [] {
            std::printf("rss_kib %ld\n", residentKiB());
            std::fflush(stdout);
            QApplication::quit();
        });
    }

    bool painted_ = false;  // a widget has painted
    bool stamped_ = false;  // the first frame has been reported
};

}  // namespace corvane::startup
