// The application library's only exported symbol: the program loads data/app.so and calls it.
#include <QStringList>

#include "app/corvane_app.h"

extern "C" __attribute__((visibility("default"))) int corvane_app_main(int argc,
                                                                       const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromUtf8(argv[i]));
    }
    return corvane::runCorvane(arguments);
}
