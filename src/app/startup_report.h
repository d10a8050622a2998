#pragma once

// The start-up report. It is compiled into the program only when the build turns on the CMake
// option CORVANE_STARTUP_REPORT (the benchmark build does); the shipped program has no such hook.
// When such a program runs with CORVANE_STARTUP_REPORT=1 it prints, on standard output, the
// wall-clock time of its first painted frame, of the first frame in which its content (the
// account cards) was painted (each with the UI thread's processor time until then), and its
// resident memory two seconds after that, then quits (with
// CORVANE_STARTUP_REPORT=frame it quits at the first frame, and with =content at the content
// frame, for profiling start-up alone). tools/startup_compare runs it beside a bare Qt window that
// uses the same report. Header-only and Qt-only, so the bare window needs nothing else from
// Corvane.
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace corvane::startup {

// Nanoseconds since the Unix epoch (the comparison script sets them against its launch time).
inline long long wallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Processor time the calling thread has used, in nanoseconds. Unlike the wall clock it does not
// count the time the thread waited or stood preempted, so it varies far less between runs on a
// busy machine.
inline long long threadCpuNs() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<long long>(used.tv_sec) * 1'000'000'000LL + used.tv_nsec;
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

// True when the environment asks for the report ("1"), or for the first frame or the content
// frame only ("frame", "content": the program quits as soon as it has painted that frame, so a
// profiler sees nothing after it).
inline bool startupReportRequested() {
    const QString mode = qEnvironmentVariable("CORVANE_STARTUP_REPORT");
    return mode == QLatin1String("1") || mode == QLatin1String("frame") ||
           mode == QLatin1String("content");
}

// Watches the windows' expose and update events, which paint the widgets into the window's
// backing store and hand it to the window system. When the first of them that painted anything
// has returned, prints "first_frame_ns"; when the first that painted a widget of the content
// class in its final state (its ready property true, when one is named) has returned, prints
// "content_frame_ns" (a window without content class prints both at its first frame); then
// "rss_kib" two seconds later, and quits the application. Each stamp is taken as its frame leaves,
// not on a later turn of the event loop, so work the program queues behind a frame is not counted
// as part of it.
class StartupReport : public QObject {
  public:
    // Starts watching the application's events; `contentClass` names the widget class whose
    // first painting makes the content frame (none: the first frame is the content frame), and
    // `readyProperty` a boolean property of it that must be true then (none: any painting).
    explicit StartupReport(QApplication& application, const char* contentClass = nullptr,
                           const char* readyProperty = nullptr)
        : QObject(&application), contentClass_(contentClass), readyProperty_(readyProperty) {
        application.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (contentStamped_) {
            return false;
        }
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            painted_ = true;
            const bool ready =
                readyProperty_ == nullptr || watched->property(readyProperty_).toBool();
            if (contentClass_ == nullptr || (watched->inherits(contentClass_) && ready)) {
                contentPainted_ = true;
            }
            return false;
        }
        // A window's first frame comes with its expose; later repaints come as update requests
        // to the window or, for widgets, to the top-level widget.
        const bool topLevel =
            watched->isWindowType() ||
            (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow());
        const bool framing =
            event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
        if (!framing || !topLevel) {
            return false;
        }
        // Delivers the event here, so the moment it has been handled is known.
        watched->event(event);
        if (painted_ && !firstStamped_) {
            firstStamped_ = true;
            stamp("first_frame_ns", "frame");
        }
        if (contentPainted_) {
            contentStamped_ = true;
            stamp("content_frame_ns", "content");
            QTimer::singleShot(2000, this, [] {
                std::printf("rss_kib %ld\n", residentKiB());
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return true;
    }

  private:
    // Prints the moment under `name` ("…_ns"), and the UI thread's processor time until then
    // under the same name ending in "_cpu_ns"; ends the process at once when the report ends there
    // (work already queued behind the frame must not run).
    static void stamp(const char* name, const char* endingMode) {
        const long long cpu = threadCpuNs();
        const std::string_view moment(name);
        std::printf("%s %lld\n%.*s_cpu_ns %lld\n", name, wallClockNs(),
                    static_cast<int>(moment.size() - 3), moment.data(), cpu);
        std::fflush(stdout);
        if (qEnvironmentVariable("CORVANE_STARTUP_REPORT") == QLatin1String(endingMode)) {
            std::_Exit(0);
        }
    }

    const char* contentClass_;     // the class whose painting is the content, or none
    const char* readyProperty_;    // its property that is true once it shows its content, or none
    bool painted_ = false;         // a widget has painted
    bool contentPainted_ = false;  // a widget of the content class has painted
    bool firstStamped_ = false;    // the first frame has been reported
    bool contentStamped_ = false;  // the content frame has been reported
};

}  // namespace corvane::startup
