#pragma once

// Reports, on standard output, the wall-clock time of a window's first painted frame and the
// process's resident memory two seconds later, then quits. Used by the start-up comparison.
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace corvane::startup {

// Nanoseconds since the Unix epoch (the script compares them with its own launch time).
inline long long wallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Resident memory of this process in KiB, from /proc/self/status.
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

// Watches every widget's paint events; the first one that ends is the first frame.
class FirstFrameProbe : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            // After this paint the frame is flushed on the next turn of the event loop.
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
