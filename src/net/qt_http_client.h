#pragma once

#include <memory>
#include <optional>
#include <set>

#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "net/http_client.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace corvane {

// Where a client may connect. The product passes nothing: the system's certificate store and a
// direct connection. Nothing here turns verification off.
struct HttpClientOptions {
    // Trust these authorities instead of the system store (a test's throw-away authority).
    std::optional<QList<QSslCertificate>> trustedAuthorities;
    // Send every request through this proxy; none means a direct connection, whatever the
    // environment says.
    std::optional<QNetworkProxy> proxy;
};

// The HTTP client on QNetworkAccessManager, awaited with QCoro on the calling thread.
class QtHttpClient final : public HttpClient {
  public:
    explicit QtHttpClient(HttpClientOptions options = {});
    ~QtHttpClient() override;
    QtHttpClient(const QtHttpClient&) = delete;
    QtHttpClient& operator=(const QtHttpClient&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    void close() override;

    // A factory that makes clients with the given options.
    static HttpClientFactory factory(HttpClientOptions options = {});

  private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    QSslConfiguration tls_;
    std::set<QNetworkReply*> inFlight_;
    bool closed_ = false;
};

}  // namespace corvane
