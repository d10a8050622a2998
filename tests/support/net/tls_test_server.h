#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QTcpServer>

#include "net/test_certificate_authority.h"

class QSslSocket;

namespace corvane::test {

// One request as the server read it off the wire.
struct RecordedRequest {
    std::string method;
    std::string target;                    // path and query as sent
    std::vector<std::string> headerLines;  // "Name: value", in the order received
    std::string body;

    // The value of the first header with the name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
    // Names of the headers in the order received.
    std::vector<std::string> headerNames() const;
};

// What the server answers to one request.
struct ScriptedResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    // Wait before the status line goes out.
    std::chrono::milliseconds headDelay{0};
    // Wait between the head and the body.
    std::chrono::milliseconds bodyDelay{0};
    // Send "Content-Length"; without it the body ends when the connection closes.
    bool sendContentLength = true;
    // After the head, send a byte every few milliseconds and never finish.
    bool endless = false;
};

// A service's answer with status `code` (reason "Status"), and a JSON body when one is given.
ScriptedResponse serviceAnswer(int code, std::string jsonBody = {});

// An HTTPS/1.1 server on 127.0.0.1 with a certificate from a test authority. Each connection
// carries one request unless keep-alive is on; answers come from the queue, then from the
// responder (default: 404).
// Answers may be queued and the responder set from any thread; the responder runs on the
// server's thread.
class TlsTestServer : public QObject {
    Q_OBJECT

  public:
    explicit TlsTestServer(TestServerIdentity identity);
    ~TlsTestServer() override;

    // The port it listens on (127.0.0.1 only).
    quint16 port() const;
    // Queues the answer to the next request without an answer.
    void respondWith(ScriptedResponse response);
    // Answers every request after the queue ran dry.
    void setResponder(std::function<ScriptedResponse(const RecordedRequest&)> responder);
    // Every complete request so far, in arrival order.
    const std::vector<RecordedRequest>& requests() const { return requests_; }
    // Connections whose TLS handshake failed (the client refused the certificate).
    int failedHandshakes() const { return failedHandshakes_.load(); }
    // With `on`, a connection serves further requests after an answer with "Content-Length"
    // (without "Connection: close"), unless its request asked for "Connection: close". Off by
    // default: every answer says "Connection: close" and the connection closes after it.
    void setKeepAlive(bool on) { keepAlive_.store(on); }

    struct Connection;  // the state of one connection

  private:
    class Listener;
    void accept(qintptr descriptor);
    // Reads what has come on `socket`; answers once a request is complete.
    void serve(QSslSocket* socket, const std::shared_ptr<Connection>& connection);
    void answer(QSslSocket* socket, const RecordedRequest& request,
                const std::shared_ptr<Connection>& connection);

    Listener* listener_;
    TestServerIdentity identity_;
    std::mutex scriptMutex_;  // guards queue_ and responder_
    std::deque<ScriptedResponse> queue_;
    std::shared_ptr<const std::function<ScriptedResponse(const RecordedRequest&)>> responder_;
    std::vector<RecordedRequest> requests_;
    std::atomic<int> failedHandshakes_ = 0;
    std::atomic<bool> keepAlive_ = false;
};

// An HTTP proxy on 127.0.0.1 that answers every CONNECT by tunnelling to one local port, so a
// client can keep the product's https URLs and still reach the test server.
class ConnectProxy : public QObject {
    Q_OBJECT

  public:
    explicit ConnectProxy(quint16 targetPort);
    ~ConnectProxy() override;

    // The port it listens on (127.0.0.1 only).
    quint16 port() const;
    // The "host:port" of every CONNECT, in arrival order.
    const std::vector<std::string>& connectTargets() const { return targets_; }

  private:
    void accept();

    QTcpServer server_;
    quint16 targetPort_;
    std::vector<std::string> targets_;
};

}  // namespace corvane::test
