// The application library's only exported symbol: the program loads data/app.so and calls it.
#include <QStringList>

#include "app/corvane_app.h"

#ifdef _WIN32
#define CORVANE_APP_EXPORT __declspec(dllexport)
#else
#define CORVANE_APP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" CORVANE_APP_EXPORT int corvane_app_main(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromUtf8(argv[i]));
    }
    return corvane::runCorvane(arguments);
}
