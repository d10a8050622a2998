// Test main for binaries that drive real widgets: one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Let the worker threads finish and exit while the libraries they used (OpenSSL keeps
    // per-thread state) are still alive, so nothing they hold is left for the leak checker.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
