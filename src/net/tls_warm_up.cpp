#include "net/tls_warm_up.h"

#include <QCoroFuture>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

QCoro::Task<> warmUpTls() {
    // A named future: temporaries inside a co_await expression are destroyed twice by g++ 12.
    auto loading = QtConcurrent::run([] {
        if (QSslSocket::supportsSsl()) {
            (void)QSslConfiguration::defaultConfiguration();
        }
    });
    co_await loading;
}

}  // namespace corvane
