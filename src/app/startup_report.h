#pragma once

// The start-up report: when the program runs with CORVANE_STARTUP_REPORT=1 it prints, on
// standard output, the wall-clock time of its first painted frame and its resident memory two
// seconds later, then quits. tools/startup_compare runs it beside a bare Qt window that uses the
// same report. Header-only and Qt-only, so the bare window needs nothing else from Corvane.
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdio>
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

// True when the environment asks for the report.
inline bool startupReportRequested() {
    return qEnvironmentVariable("CORVANE_STARTUP_REPORT") == QLatin1String("1");
}

// Watches every widget's paint events; when the first one has ended, prints "first_frame_ns",
// then "rss_kib" two seconds later, and quits the application.
class StartupReport : public QObject {
  public:
    // Starts watching the application's events.
    explicit StartupReport(QApplication& application) : QObject(&application) {
        application.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            // The painted frame is flushed before the event loop's next turn.
            QTimer::singleShot(0, this, [] {
                std::printf("first_frame_ns %lld\n", wallClockNs());
                std::fflush(stdout);
                QTimer::singleShot(2000, [] {
                    std::printf("rss_kib %ld\n", residentKiB());
                    std::fflush(stdout);
                    QApplication::quit();
                });
            });
        }
        return false;
    }

  private:
    bool seen_ = false;
};

}  // namespace corvane::startup
