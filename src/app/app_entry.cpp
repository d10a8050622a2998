// The application library's only exported symbol: the program loads data/app.so and calls it.
#include <QStringList>
#include <QtGlobal>
#include <cstdio>

#include "app/corvane_app.h"
#include "core/error.h"
#include "security/core_dumps.h"

#ifdef _WIN32
#define CORVANE_APP_EXPORT __declspec(dllexport)
#else
#define CORVANE_APP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" CORVANE_APP_EXPORT int corvane_app_main(int argc, const char* const* argv) {
    // The image readers' memory limit is set in code; Qt would let this variable override it.
    qunsetenv("QT_IMAGEIO_MAXALLOC");
    // A program that cannot keep the vault out of core files does not open it.
    try {
        corvane::turnOffCoreDumps();
    } catch (const corvane::CorvaneError& error) {
        std::fprintf(stderr, "corvane: %s\n", error.textForm().c_str());
        return 1;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromUtf8(argv[i]));
    }
    return corvane::runCorvane(arguments);
}
