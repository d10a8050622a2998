#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QNetworkProxy>

#include "net/qt_http_client.h"
#include "net/test_certificate_authority.h"
#include "net/tls_test_server.h"

namespace corvane::test {

// A throw-away authority, a TLS server holding a certificate from it for `hostNames`, and a
// CONNECT proxy in front of the server: a client made with `clientOptions()` reaches the server
// under any https URL and trusts nothing but the test authority.
struct HttpsTestbed {
    explicit HttpsTestbed(const std::vector<std::string>& hostNames)
        : server(authority.issue(hostNames)), proxy(server.port()) {}

    HttpClientOptions clientOptions() const {
        HttpClientOptions options;
        options.trustedAuthorities = QList<QSslCertificate>{authority.certificate()};
        options.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.port());
        return options;
    }

    TestCertificateAuthority authority;
    TlsTestServer server;
    ConnectProxy proxy;
};

}  // namespace corvane::test
