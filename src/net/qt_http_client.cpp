#include "net/qt_http_client.h"

#include <algorithm>

#include <QBuffer>
#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "core/text.h"

namespace corvane {
namespace {

std::string bodyCapMessage(std::size_t cap) {
    return "Response body is larger than " + std::to_string(cap) + " bytes";
}

QByteArray contentTypeWithCharset(const std::vector<HttpHeader>& headers) {
    for (const auto& [name, value] : headers) {
        if (toLowerAscii(name) == "content-type") {
            if (toLowerAscii(value).find("charset=") != std::string::npos) {
                return QByteArray::fromStdString(value);
            }
            return QByteArray::fromStdString(value + "; charset=utf-8");
        }
    }
    return "text/plain; charset=utf-8";
}

// A request body handed to Qt without a copy: the buffer reads the text it owns, and Qt keeps the
// buffer (a child of the reply) for as long as the reply may read it.
class OwnedBodyBuffer final : public QBuffer {
  public:
    explicit OwnedBodyBuffer(std::string body) : text_(std::move(body)) {
        setData(QByteArray::fromRawData(text_.data(), static_cast<qsizetype>(text_.size())));
        open(QIODevice::ReadOnly);
    }

  private:
    std::string text_;
};

// What the reply's handlers found while the exchange ran.
struct Exchange {
    std::string body;            // what was kept (nothing when a sink takes the body)
    std::size_t received = 0;    // body bytes received so far
    std::exception_ptr failure;  // the first failure, which ends the exchange
};

// The status and headers of a reply whose head has arrived.
HttpResponse headOf(QNetworkReply* reply) {
    HttpResponse head;
    head.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        head.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    return head;
}

}  // namespace

QtHttpClient::QtHttpClient(HttpClientOptions options)
    : manager_(std::make_unique<QNetworkAccessManager>()),
      tls_(QSslConfiguration::defaultConfiguration()) {
    // Without this the manager would consult the platform's proxy settings.
    manager_->setProxy(options.proxy.value_or(QNetworkProxy(QNetworkProxy::NoProxy)));
    manager_->setAutoDeleteReplies(false);
    manager_->setStrictTransportSecurityEnabled(false);
    if (options.trustedAuthorities) {
        tls_.setCaCertificates(*options.trustedAuthorities);
    }
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

QtHttpClient::~QtHttpClient() {
    close();
}

void QtHttpClient::close() {
    closed_ = true;
    // Aborting finishes the reply at once, which resumes its waiting request with an error.
    const auto replies = inFlight_;
    for (QNetworkReply* reply : replies) {
        reply->setProperty("corvaneClosed", true);
        reply->abort();
    }
}

QCoro::Task<HttpResponse> QtHttpClient::send(HttpRequest request) {
    if (closed_) {
        throw StateError("The HTTP client is closed");
    }
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http")) {
        throw ArgumentError("Request URL must be an absolute http or https URL");
    }

    QNetworkRequest outgoing(url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                          QNetworkRequest::AlwaysNetwork);
    outgoing.setSslConfiguration(tls_);
    for (const auto& [name, value] : request.headers) {
        if (request.body && request.bodyKind == HttpRequest::BodyKind::text &&
            toLowerAscii(name) == "content-type") {
            outgoing.setRawHeader(QByteArray::fromStdString(name),
                                  contentTypeWithCharset(request.headers));
        } else {
            outgoing.setRawHeader(QByteArray::fromStdString(name),
                                  QByteArray::fromStdString(value));
        }
    }
    if (request.body && request.bodyKind == HttpRequest::BodyKind::text &&
        !outgoing.hasRawHeader("Content-Type")) {
        outgoing.setRawHeader("Content-Type", contentTypeWithCharset(request.headers));
    }

    const QByteArray verb = QByteArray::fromStdString(request.method);
    QNetworkReply* reply = nullptr;
    if (request.body) {
        auto* body = new OwnedBodyBuffer(std::move(*request.body));
        reply = manager_->sendCustomRequest(outgoing, verb, body);
        body->setParent(reply);
    } else {
        reply = manager_->sendCustomRequest(outgoing, verb);
    }
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    inFlight_.insert(reply);
    // The reply's read buffer stays unbounded: with a bound, Qt 6.4 leaves a reply waiting for
    // ever when the server closes the connection right after a body larger than the bound. Every
    // piece is taken (and checked against the cap) as it arrives, so little sits in the buffer.

    Exchange exchange;
    const std::size_t cap = request.maxBodyBytes;
    const auto failWith = [&exchange, reply](std::exception_ptr error) {
        if (!exchange.failure) {
            exchange.failure = std::move(error);
        }
        reply->abort();
    };

    QTimer headTimer;
    QTimer totalTimer;
    headTimer.setSingleShot(true);
    totalTimer.setSingleShot(true);
    if (request.headTimeout) {
        const auto limit = *request.headTimeout;
        QObject::connect(&headTimer, &QTimer::timeout, reply, [failWith, limit] {
            failWith(std::make_exception_ptr(
                HttpTimeoutError(HttpTimeoutError::Phase::responseHead, limit)));
        });
        headTimer.start(limit);
    }
    if (request.totalTimeout) {
        const auto limit = *request.totalTimeout;
        QObject::connect(&totalTimer, &QTimer::timeout, reply, [failWith, limit] {
            failWith(std::make_exception_ptr(
                HttpTimeoutError(HttpTimeoutError::Phase::wholeRequest, limit)));
        });
        totalTimer.start(limit);
    }
    // Takes what has arrived of the body: read straight into the response's body, or handed to
    // the request's sink. False once the exchange has failed (the cap, a sink that stops, a sink
    // that throws).
    const auto takeAvailable = [&exchange, &request, failWith, cap, reply] {
        if (exchange.failure) {
            return false;
        }
        const qint64 available = reply->bytesAvailable();
        if (available <= 0) {
            return true;
        }
        const auto size = static_cast<std::size_t>(available);
        if (exchange.received + size > cap) {
            failWith(std::make_exception_ptr(FormatError(bodyCapMessage(cap))));
            return false;
        }
        if (!request.bodySink) {
            const std::size_t kept = exchange.body.size();
            exchange.body.resize(kept + size);
            const qint64 read = reply->read(exchange.body.data() + kept, available);
            exchange.body.resize(kept + static_cast<std::size_t>(std::max<qint64>(read, 0)));
            exchange.received += exchange.body.size() - kept;
            return true;
        }
        const QByteArray piece = reply->read(available);
        exchange.received += static_cast<std::size_t>(piece.size());
        try {
            if (!request.bodySink(
                    std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())))) {
                failWith(std::make_exception_ptr(StateError("The transfer was stopped")));
                return false;
            }
        } catch (...) {
            failWith(std::current_exception());
            return false;
        }
        return true;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [&headTimer, &exchange, &request, failWith, reply, cap] {
                         headTimer.stop();
                         bool known = false;
                         const qint64 declared =
                             reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                         if (known && declared >= 0 && static_cast<quint64>(declared) > cap &&
                             !exchange.failure) {
                             failWith(std::make_exception_ptr(FormatError(bodyCapMessage(cap))));
                         }
                         // A declared length within the cap sizes the kept body once.
                         if (known && declared > 0 && !exchange.failure && !request.bodySink) {
                             exchange.body.reserve(static_cast<std::size_t>(declared));
                         }
                         if (request.onHead && !exchange.failure) {
                             try {
                                 request.onHead(headOf(reply));
                             } catch (...) {
                                 failWith(std::current_exception());
                             }
                         }
                     });
    QObject::connect(reply, &QIODevice::readyRead, reply, takeAvailable);

    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    headTimer.stop();
    totalTimer.stop();
    inFlight_.erase(reply);
    reply->disconnect();

    if (exchange.failure) {
        std::rethrow_exception(exchange.failure);
    }
    if (reply->property("corvaneClosed").toBool()) {
        throw StateError("The HTTP client was closed");
    }
    if (!takeAvailable()) {
        std::rethrow_exception(exchange.failure);
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || reply->error() == QNetworkReply::OperationCanceledError) {
        const std::string reason = reply->errorString().toStdString();
        if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
            throw StateError("Secure connection failed: " + reason);
        }
        throw StateError("Network request failed: " + reason);
    }

    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        response.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    response.body = std::move(exchange.body);
    co_return response;
}

HttpClientFactory QtHttpClient::factory(HttpClientOptions options) {
    return [options = std::move(options)]() -> std::unique_ptr<HttpClient> {
        return std::make_unique<QtHttpClient>(options);
    };
}

}  // namespace corvane
