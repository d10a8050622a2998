#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "core/error.h"

namespace corvane {

// Body caps, chosen well above any legitimate answer so that only a hostile or broken server
// reaches them. Directory, sign-in and relay answers are a few kilobytes.
inline constexpr std::size_t kSmallResponseCap = 1024 * 1024;
// A vault backup holds every account and login; tens of megabytes is already a huge vault.
inline constexpr std::size_t kBackupResponseCap = 64 * 1024 * 1024;

// One header line, name and value as sent or received.
using HttpHeader = std::pair<std::string, std::string>;

struct HttpResponse;

// What to send. Headers go on the wire in the order given.
struct HttpRequest {
    // How the body travels: text bodies get a UTF-8 charset added to their content type.
    enum class BodyKind { text, binary };

    std::string method = "GET";       // the request method, upper case
    std::string url;                  // an absolute http(s) URL
    std::vector<HttpHeader> headers;  // in wire order
    std::optional<std::string> body;  // none: the request has no body at all
    BodyKind bodyKind = BodyKind::text;
    // Bounds the whole exchange, from sending to the last byte of the body.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Bounds the wait from sending until the status line and headers have arrived.
    std::optional<std::chrono::milliseconds> headTimeout;
    std::size_t maxBodyBytes = kSmallResponseCap;  // a longer body fails the request
    // Runs once the status line and headers have arrived, before any piece of the body; an
    // exception it throws fails the request.
    std::function<void(const HttpResponse& head)> onHead;
    // With a sink the body is streamed: each piece goes to the sink as it arrives instead of into
    // the response (whose body then stays empty). The sink answers false to stop the transfer,
    // which then fails with a StateError; an exception it throws fails the request. The cap still
    // bounds the whole body.
    std::function<bool(std::string_view piece)> bodySink;
};

// What came back. Any status is an answer, 3xx included: redirects are never followed.
struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers;  // in the order received
    std::string body;                 // raw bytes, at most the request's cap

    // The first header with the name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

// A time-out of one of the two kinds a request can set. Its message says which wait ran out.
class HttpTimeoutError : public StateError {
  public:
    // Which bound ran out.
    enum class Phase { responseHead, wholeRequest };

    HttpTimeoutError(Phase phase, std::chrono::milliseconds limit);
    // Which bound ran out.
    Phase phase() const noexcept { return phase_; }

  private:
    Phase phase_;
};

// A small HTTP client. Each user creates its own and closes it when done; a closed client refuses
// new requests and fails the ones still running. Failures of the exchange (network, TLS, time-out,
// body over the cap) are errors; any HTTP status is a response.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Sends one request and reads the whole response body under the request's cap.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
    // Fails every request in flight and refuses new ones. Closing twice does nothing.
    virtual void close() = 0;
};

// Makes a fresh client for one operation or one screen.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>()>;

// The body as UTF-8 text, decoded by the charset the response's content type declares: UTF-8 for
// "application/json" without one, ISO-8859-1 for other types without one. A charset this system
// does not know, or bytes that are not valid in the declared one, fail with a FormatError.
std::string responseText(const HttpResponse& response);
// The same, taking the body over when it needs no conversion.
std::string responseText(HttpResponse&& response);
// The "error" text of a service's JSON answer, or `fallback` when the body is not JSON or has none.
std::string serviceErrorText(const HttpResponse& response, std::string fallback);

}  // namespace corvane
