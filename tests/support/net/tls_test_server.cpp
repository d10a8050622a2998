#include "net/tls_test_server.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace corvane::test {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Reads one request from the front of `buffer`; none while it is still incomplete.
std::optional<RecordedRequest> takeRequest(QByteArray& buffer) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return std::nullopt;
    }
    const std::string head = buffer.left(headEnd).toStdString();
    RecordedRequest request;
    std::size_t lineStart = 0;
    bool first = true;
    std::size_t contentLength = 0;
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
    const qsizetype total = headEnd + 4 + static_cast<qsizetype>(contentLength);
    if (buffer.size() < total) {
        return std::nullopt;
    }
    request.body = buffer.mid(headEnd + 4, static_cast<qsizetype>(contentLength)).toStdString();
    buffer.remove(0, total);
    return request;
}

QByteArray headOf(const ScriptedResponse& response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                      QByteArray::fromStdString(response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    }
    if (response.sendContentLength && !response.endless) {
        head += "Content-Length: " + QByteArray::number(qsizetype(response.body.size())) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace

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
    queue_.push_back(std::move(response));
}

void TlsTestServer::setResponder(
    std::function<ScriptedResponse(const RecordedRequest&)> responder) {
    responder_ = std::move(responder);
}

void TlsTestServer::accept(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity_.certificate);
    configuration.setPrivateKey(identity_.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(configuration);
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer, answered] {
        buffer->append(socket->readAll());
        if (*answered) {
            return;
        }
        if (auto request = takeRequest(*buffer)) {
            *answered = true;
            requests_.push_back(*request);
            answer(socket, *request);
        }
    });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (!socket->isEncrypted()) {
            ++failedHandshakes_;
        }
    });
    socket->startServerEncryption();
}

void TlsTestServer::answer(QSslSocket* socket, const RecordedRequest& request) {
    ScriptedResponse response;
    if (!queue_.empty()) {
        response = std::move(queue_.front());
        queue_.pop_front();
    } else if (responder_) {
        response = responder_(request);
    } else {
        response.status = 404;
        response.reason = "Not Found";
    }
    QPointer<QSslSocket> guarded(socket);
    QTimer::singleShot(response.headDelay, this, [guarded, response] {
        if (!guarded) {
            return;
        }
        guarded->write(headOf(response));
        QTimer::singleShot(response.bodyDelay, guarded, [guarded, response] {
            if (!guarded) {
                return;
            }
            if (!response.endless) {
                guarded->write(QByteArray::fromStdString(response.body));
                guarded->disconnectFromHost();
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
        auto* upstream = new QTcpSocket(client);
        auto head = std::make_shared<QByteArray>();
        auto tunnelling = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, head, tunnelling] {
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
