#include "net/tls_test_server.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace corvane::test {

// The request being read off one connection.
struct TlsTestServer::Connection {
    QByteArray head;                         // what has come while the blank line has not
    std::optional<RecordedRequest> request;  // once the head has been read; the body grows
    std::size_t contentLength = 0;
    bool answered = false;  // the request is complete; its answer is on its way
    bool keptOpen = false;  // the connection serves another request after this answer
};

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The request line and headers of `head` (without the blank line); the declared body length in
// `contentLength`.
RecordedRequest parseHead(const std::string& head, std::size_t& contentLength) {
    RecordedRequest request;
    std::size_t lineStart = 0;
    bool first = true;
    contentLength = 0;
    while (lineStart <= head.size()) {
        std::size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = head.size();
        }
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        if (first) {
            const auto space = line.find(' ');
            const auto secondSpace = line.find(' ', space + 1);
            request.method = line.substr(0, space);
            request.target = line.substr(space + 1, secondSpace - space - 1);
            first = false;
        } else if (!line.empty()) {
            request.headerLines.push_back(line);
            const auto colon = line.find(':');
            if (colon != std::string::npos && lowered(line.substr(0, colon)) == "content-length") {
                contentLength = std::stoul(line.substr(colon + 1));
            }
        }
        lineStart = lineEnd + 2;
    }
    return request;
}

// Takes what `socket` has of the request; true once it is complete. The head is looked for only
// in what is new; the body is read straight into the request, sized once by its length.
bool readRequest(QSslSocket* socket, TlsTestServer::Connection& incoming) {
    if (!incoming.request) {
        const qsizetype searchFrom = std::max<qsizetype>(0, incoming.head.size() - 3);
        incoming.head.append(socket->readAll());
        const qsizetype headEnd = incoming.head.indexOf("\r\n\r\n", searchFrom);
        if (headEnd < 0) {
            return false;
        }
        incoming.request =
            parseHead(incoming.head.left(headEnd).toStdString(), incoming.contentLength);
        std::string& body = incoming.request->body;
        constexpr std::size_t kLargestReservation = std::size_t{256} << 20;
        body.reserve(std::min(incoming.contentLength, kLargestReservation));
        const auto early = static_cast<std::size_t>(incoming.head.size() - headEnd - 4);
        body.assign(incoming.head.constData() + headEnd + 4,
                    std::min(early, incoming.contentLength));
        incoming.head = QByteArray();
    } else {
        std::string& body = incoming.request->body;
        const auto wanted = static_cast<qint64>(incoming.contentLength - body.size());
        const qint64 size = std::min(wanted, socket->bytesAvailable());
        if (size > 0) {
            const std::size_t kept = body.size();
            body.resize(kept + static_cast<std::size_t>(size));
            const qint64 read = socket->read(body.data() + kept, size);
            body.resize(kept + static_cast<std::size_t>(std::max<qint64>(read, 0)));
        }
    }
    return incoming.request->body.size() >= incoming.contentLength;
}

// Sends `response`'s body in pieces as the connection takes them, so that the TLS layer never
// holds the whole body at once; calls `finished` once the last piece is queued.
constexpr std::size_t kBodyPiece = 64 * 1024;
constexpr qint64 kBodyQueuedAhead = 256 * 1024;

void sendBody(QSslSocket* socket, std::shared_ptr<const ScriptedResponse> response,
              std::function<void()> finished) {
    struct Progress {
        std::size_t sent = 0;
        bool done = false;
        QMetaObject::Connection onBytes;
        QMetaObject::Connection onEncryptedBytes;
    };
    auto progress = std::make_shared<Progress>();
    const auto feed = [socket, response, progress, finished = std::move(finished)] {
        if (progress->done) {
            if (socket->bytesToWrite() == 0) {
                // Nothing of the body is queued any more: on a connection that stays open, the
                // body goes with these handlers rather than with the socket.
                QObject::disconnect(progress->onBytes);
                QObject::disconnect(progress->onEncryptedBytes);
            }
            return;
        }
        const std::string& body = response->body;
        while (progress->sent < body.size() &&
               socket->bytesToWrite() + socket->encryptedBytesToWrite() < kBodyQueuedAhead) {
            const std::size_t size = std::min(kBodyPiece, body.size() - progress->sent);
            // A piece that refers to the body: the socket queues it without a copy, and the body
            // outlives the socket's queue (this handler holds it until the socket has written it,
            // or goes with the socket).
            socket->write(QByteArray::fromRawData(body.data() + progress->sent,
                                                  static_cast<qsizetype>(size)));
            progress->sent += size;
        }
        if (progress->sent == body.size()) {
            progress->done = true;
            finished();
        }
    };
    progress->onBytes = QObject::connect(socket, &QSslSocket::bytesWritten, socket, feed);
    progress->onEncryptedBytes =
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, feed);
    feed();
}

QByteArray headOf(const ScriptedResponse& response, bool keepOpen) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                      QByteArray::fromStdString(response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    }
    if (response.sendContentLength && !response.endless) {
        head += "Content-Length: " + QByteArray::number(qsizetype(response.body.size())) + "\r\n";
    }
    head += keepOpen ? "\r\n" : "Connection: close\r\n\r\n";
    return head;
}

// Asks the kernel to acknowledge what arrived without the usual delay. The HTTP client does not
// turn Nagle's algorithm off, so the last small piece of an upload waits until everything before
// it is acknowledged; a delayed acknowledgement (40 ms on Linux) would hold each upload that long.
void acknowledgeAtOnce(QTcpSocket& socket) {
#if defined(TCP_QUICKACK)
    const int on = 1;
    setsockopt(static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on,
               sizeof on);
#else
    (void)socket;
#endif
}

}  // namespace

ScriptedResponse serviceAnswer(int code, std::string jsonBody) {
    ScriptedResponse response;
    response.status = code;
    response.reason = "Status";
    if (!jsonBody.empty()) {
        response.headers = {{"Content-Type", "application/json"}};
    }
    response.body = std::move(jsonBody);
    return response;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lowered(name);
    for (const auto& line : headerLines) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && lowered(line.substr(0, colon)) == wanted) {
            const auto valueStart = line.find_first_not_of(' ', colon + 1);
            return valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        }
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& line : headerLines) {
        names.push_back(line.substr(0, line.find(':')));
    }
    return names;
}

class TlsTestServer::Listener : public QTcpServer {
  public:
    explicit Listener(TlsTestServer* owner) : QTcpServer(owner), owner_(owner) {}

  protected:
    void incomingConnection(qintptr descriptor) override { owner_->accept(descriptor); }

  private:
    TlsTestServer* owner_;
};

TlsTestServer::TlsTestServer(TestServerIdentity identity)
    : listener_(new Listener(this)), identity_(std::move(identity)) {
    if (!listener_->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
}

TlsTestServer::~TlsTestServer() = default;

quint16 TlsTestServer::port() const {
    return listener_->serverPort();
}

void TlsTestServer::respondWith(ScriptedResponse response) {
    const std::lock_guard lock(scriptMutex_);
    queue_.push_back(std::move(response));
}

void TlsTestServer::setResponder(
    std::function<ScriptedResponse(const RecordedRequest&)> responder) {
    auto shared =
        responder ? std::make_shared<const decltype(responder)>(std::move(responder)) : nullptr;
    const std::lock_guard lock(scriptMutex_);
    responder_ = std::move(shared);
}

void TlsTestServer::accept(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Small writes (the head, handshake messages) go out at once, as Qt's HTTP client sends them.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity_.certificate);
    configuration.setPrivateKey(identity_.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(configuration);
    auto connection = std::make_shared<Connection>();
    connect(socket, &QSslSocket::readyRead, this,
            [this, socket, connection] { serve(socket, connection); });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (!socket->isEncrypted()) {
            ++failedHandshakes_;
        }
    });
    socket->startServerEncryption();
}

void TlsTestServer::serve(QSslSocket* socket, const std::shared_ptr<Connection>& connection) {
    // The server acknowledges at once too, like the proxy: with the proxy alone, a server
    // certificate of another size was enough to put a 40 ms stall back into every large upload.
    acknowledgeAtOnce(*socket);
    if (connection->answered) {
        if (!connection->keptOpen) {
            socket->readAll();  // one request per connection: the rest is not read
        }
        return;  // the next request waits in the socket until this answer is out
    }
    if (readRequest(socket, *connection)) {
        connection->answered = true;
        const auto asked = connection->request->header("Connection");
        connection->keptOpen = keepAlive_.load() && !(asked && lowered(*asked) == "close");
        requests_.push_back(std::move(*connection->request));
        answer(socket, requests_.back(), connection);
    }
}

void TlsTestServer::answer(QSslSocket* socket, const RecordedRequest& request,
                           const std::shared_ptr<Connection>& connection) {
    auto response = std::make_shared<ScriptedResponse>();
    std::optional<ScriptedResponse> queued;
    std::shared_ptr<const std::function<ScriptedResponse(const RecordedRequest&)>> responder;
    {
        // The responder is called without the lock, so that it may queue answers itself.
        const std::lock_guard lock(scriptMutex_);
        if (!queue_.empty()) {
            queued = std::move(queue_.front());
            queue_.pop_front();
        } else {
            responder = responder_;
        }
    }
    if (queued) {
        *response = std::move(*queued);
    } else if (responder) {
        *response = (*responder)(request);
    } else {
        response->status = 404;
        response->reason = "Not Found";
    }
    // Only an answer with a known end leaves the connection usable.
    connection->keptOpen =
        connection->keptOpen && response->sendContentLength && !response->endless;
    // The answer is shared by the steps below, not copied into each.
    std::shared_ptr<const ScriptedResponse> shared = std::move(response);
    QPointer<QSslSocket> guarded(socket);
    QTimer::singleShot(shared->headDelay, this, [this, guarded, shared, connection] {
        if (!guarded) {
            return;
        }
        guarded->write(headOf(*shared, connection->keptOpen));
        QTimer::singleShot(shared->bodyDelay, guarded, [this, guarded, shared, connection] {
            if (!guarded) {
                return;
            }
            if (!shared->endless) {
                sendBody(guarded, shared, [this, guarded, connection] {
                    if (!connection->keptOpen) {
                        guarded->disconnectFromHost();
                        return;
                    }
                    *connection = Connection{};
                    if (guarded->bytesAvailable() > 0) {
                        serve(guarded, connection);
                    }
                });
                return;
            }
            auto* trickle = new QTimer(guarded);
            connect(trickle, &QTimer::timeout, guarded, [guarded] { guarded->write("x"); });
            trickle->start(20);
        });
    });
}

ConnectProxy::ConnectProxy(quint16 targetPort) : targetPort_(targetPort) {
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("test proxy: cannot listen on 127.0.0.1");
    }
    connect(&server_, &QTcpServer::newConnection, this, &ConnectProxy::accept);
}

ConnectProxy::~ConnectProxy() = default;

quint16 ConnectProxy::port() const {
    return server_.serverPort();
}

void ConnectProxy::accept() {
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        client->setParent(this);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* upstream = new QTcpSocket(client);
        auto head = std::make_shared<QByteArray>();
        auto tunnelling = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, head, tunnelling] {
            acknowledgeAtOnce(*client);
            if (*tunnelling) {
                upstream->write(client->readAll());
                return;
            }
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QList<QByteArray> requestLine = head->left(head->indexOf("\r\n")).split(' ');
            if (requestLine.size() < 2 || requestLine[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            targets_.push_back(requestLine[1].toStdString());
            const QByteArray early = head->mid(end + 4);
            *tunnelling = true;
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, early] {
                upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!early.isEmpty()) {
                    upstream->write(early);
                }
            });
            upstream->connectToHost(QHostAddress::LocalHost, targetPort_);
        });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client,
                [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
    }
}

}  // namespace corvane::test
