#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QNetworkProxy>

#include "net/qt_http_client.h"
#include "net/test_certificate_authority.h"
#include "net/tls_test_server.h"

namespace corvane::test {

// Where a testbed's server and proxy do their work.
enum class TestbedThread {
    caller,  // on the thread that made the testbed, served by its event loop
    own,     // on a thread of their own, as a service on another machine would be
};

// A throw-away authority, a TLS server holding a certificate from it for `hostNames`, and a
// CONNECT proxy in front of the server: a client made with `clientOptions()` reaches the server
// under any https URL and trusts nothing but the test authority.
//
// With TestbedThread::own the server's responder runs on the testbed's thread. A test reads what
// the server recorded, or state its responder shares, only while no request is in flight (after
// the client's call has finished); scripted answers and responders may be set at any time.
class HttpsTestbed {
  public:
    explicit HttpsTestbed(const std::vector<std::string>& hostNames,
                          TestbedThread thread = TestbedThread::caller);
    // Stops the server and proxy (and their thread, if they have one).
    ~HttpsTestbed();
    HttpsTestbed(const HttpsTestbed&) = delete;
    HttpsTestbed& operator=(const HttpsTestbed&) = delete;

    // Options for a client that reaches the server through the proxy and trusts the authority.
    HttpClientOptions clientOptions() const;

    TestCertificateAuthority authority;

  private:
    class Rig;
    std::unique_ptr<Rig> rig_;  // the thread, if any, and the server and proxy living on it

  public:
    TlsTestServer& server;
    ConnectProxy& proxy;
};

}  // namespace corvane::test
