#include "net/https_testbed.h"

#include <exception>
#include <functional>

#include <QThread>

namespace corvane::test {

// The server and proxy, and the thread they live on when they have one of their own. Each is
// made, and later destroyed, on the thread that serves it.
class HttpsTestbed::Rig {
  public:
    Rig(TestServerIdentity identity, TestbedThread where) {
        if (where == TestbedThread::own) {
            thread_ = std::make_unique<QThread>();
            thread_->setObjectName("https testbed");
            thread_->start();
            context_ = new QObject;
            context_->moveToThread(thread_.get());
        }
        try {
            onServingThread([&] {
                server = std::make_unique<TlsTestServer>(std::move(identity));
                proxy = std::make_unique<ConnectProxy>(server->port());
            });
        } catch (...) {
            stop();
            throw;
        }
    }

    ~Rig() { stop(); }

    std::unique_ptr<TlsTestServer> server;
    std::unique_ptr<ConnectProxy> proxy;

  private:
    // Runs `work` on the thread that serves the testbed and waits for it; rethrows what it threw.
    void onServingThread(const std::function<void()>& work) {
        if (!thread_) {
            work();
            return;
        }
        std::exception_ptr failure;
        QMetaObject::invokeMethod(
            context_,
            [&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    // Destroys the proxy and server where they live, then ends their thread (which takes the
    // context with it).
    void stop() {
        onServingThread([this] {
            proxy.reset();
            server.reset();
            if (context_ != nullptr) {
                context_->deleteLater();
            }
        });
        if (thread_) {
            thread_->quit();
            thread_->wait();
        }
    }

    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr;  // lives on thread_: what work is queued to
};

HttpsTestbed::HttpsTestbed(const std::vector<std::string>& hostNames, TestbedThread thread)
    : rig_(std::make_unique<Rig>(authority.issue(hostNames), thread)),
      server(*rig_->server),
      proxy(*rig_->proxy) {}

HttpsTestbed::~HttpsTestbed() = default;

HttpClientOptions HttpsTestbed::clientOptions() const {
    HttpClientOptions options;
    options.trustedAuthorities = QList<QSslCertificate>{authority.certificate()};
    options.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.port());
    return options;
}

}  // namespace corvane::test
