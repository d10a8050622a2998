/*
 * Runs an HTTP/1.1 server on one asio io_context that several threads run together. start checks
 * the address, loads TLS when asked, binds the acceptor and spawns acceptLoop, which gives each
 * accepted socket a strand and a serve coroutine. serve does the TLS handshake if any, then
 * serveRequests reads each request under a deadline, passes it to the handler as a
 * server::Request, writes the reply and logs one line. stop and the signal handler set the shared
 * stopping flag and stop the context, and wait joins the threads.
 */
#include "demo_http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "request_parsing.h"

namespace corvane::demo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct DemoHttpServer::Impl {
    // The acceptor and signal set are built from context, which is why context is declared above
    // them: members are built in declaration order, not in the order of this list.
    Impl(Handler h, server::ListenOptions o, std::size_t limit, std::ostream& l)
        : handler(std::move(h)),
          options(std::move(o)),
          bodyLimit(limit),
          log(l),
          acceptor(context),
          signals(context) {}

    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> serve(tcp::socket socket);
    template <class Stream>
    asio::awaitable<void> serveRequests(Stream& stream, const std::string& remote);
    void logRequest(const std::string& remote, const std::string& method, const std::string& target,
                    int status);

    Handler handler;
    server::ListenOptions options;
    std::size_t bodyLimit;
    std::ostream& log;
    // Keep tls declared above context: members are destroyed in reverse order, so the context and
    // its connections' coroutine frames go before the TLS context they refer to.
    std::optional<asio::ssl::context> tls;  // outlives the connections the context holds
    asio::io_context context;
    tcp::acceptor acceptor;
    asio::signal_set signals;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    std::mutex logMutex;
    // Stays 0 until start; it is read back from the bound socket, so a requested port of 0 reports
    // the port the system chose.
    std::uint16_t boundPort = 0;
};

DemoHttpServer::DemoHttpServer(Handler handler, server::ListenOptions options,
                               std::size_t bodyLimit, std::ostream& log)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options), bodyLimit, log)) {}

// Joining the threads here keeps Impl alive for as long as any thread that captured it by
// reference still runs.
DemoHttpServer::~DemoHttpServer() {
    stop();
}

void DemoHttpServer::start() {
    Impl& s = *impl_;
    // Either file turns TLS on; with only one given, loading the other from an empty path fails
    // and is reported as StateError below.
    const bool useTls = !s.options.certificateFile.empty() || !s.options.keyFile.empty();
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(s.options.address, ec);
    if (ec) {
        throw StateError("Cannot listen: no address " + s.options.address);
    }
    if (!useTls && !address.is_loopback()) {
        throw StateError(
            "Plain HTTP is served only on a loopback address; give a certificate "
            "and key for " +
            s.options.address);
    }
    try {
        if (useTls) {
            s.tls.emplace(asio::ssl::context::tls_server);
            // With SSLv2, SSLv3, TLS 1.0 and TLS 1.1 turned off, TLS 1.2 is the lowest version a
            // client can use.
            s.tls->set_options(asio::ssl::context::default_workarounds |
                               asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                               asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
            s.tls->use_certificate_chain_file(s.options.certificateFile);
            s.tls->use_private_key_file(s.options.keyFile, asio::ssl::context::pem);
        }
        const tcp::endpoint endpoint(address, s.options.port);
        s.acceptor.open(endpoint.protocol());
        s.acceptor.set_option(asio::socket_base::reuse_address(true));
        s.acceptor.bind(endpoint);
        s.acceptor.listen(asio::socket_base::max_listen_connections);
        s.boundPort = s.acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& error) {
        throw StateError(std::string("Cannot listen: ") + error.what());
    }
    asio::co_spawn(s.context, s.acceptLoop(), asio::detached);
    // At least one thread runs the context, even when options.threads is zero or negative.
    for (int i = 0; i < std::max(1, s.options.threads); ++i) {
        s.threads.emplace_back([&s] { s.context.run(); });
    }
}

std::uint16_t DemoHttpServer::port() const {
    return impl_->boundPort;
}

// Stopping the context makes every run call return; suspended coroutines are not resumed, so open
// connections end without further replies. A second call finds no threads left to join.
void DemoHttpServer::stop() {
    impl_->stopping = true;
    impl_->context.stop();
    wait();
}

// The handler only sets the flag and stops the context, since it runs on a pool thread; a thread
// blocked in wait returns once the pool threads end.
void DemoHttpServer::stopOnSignals() {
    Impl& s = *impl_;
    s.signals.add(SIGINT);
    s.signals.add(SIGTERM);
    s.signals.async_wait([&s](const boost::system::error_code& ec, int) {
        if (!ec) {
            s.stopping = true;
            s.context.stop();
        }
    });
}

void DemoHttpServer::wait() {
    for (std::thread& thread : impl_->threads) {
        // A thread never joins itself, which matters when wait is reached from one of the pool's
        // own threads.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
            thread.join();
        }
    }
    impl_->threads.clear();
}

asio::awaitable<void> DemoHttpServer::Impl::acceptLoop() {
    while (!stopping) {
        // Each socket gets its own strand, so the steps of one connection never run on two threads
        // at once while different connections proceed in parallel.
        tcp::socket socket(asio::make_strand(context));
        beast::error_code ec;
        co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // operation_aborted means the acceptor was cancelled or closed, so the loop ends; any
            // other accept error is skipped and accepting goes on.
            if (ec == asio::error::operation_aborted) {
                co_return;
            }
            continue;
        }
        auto executor = socket.get_executor();
        asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> DemoHttpServer::Impl::serve(tcp::socket socket) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    const std::string remote = ec ? std::string("unknown") : peer.address().to_string();
    try {
        if (tls) {
            beast::ssl_stream<beast::tcp_stream> secure(std::move(socket), *tls);
            // The handshake gets the same deadline as reading one request; when it passes, the
            // socket is closed and the handshake fails.
            secure.next_layer().expires_after(options.requestTimeout);
            co_await secure.async_handshake(asio::ssl::stream_base::server,
                                            asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) {
                co_await serveRequests(secure, remote);
                // Caps the close_notify exchange at two seconds, so a peer that never answers
                // cannot hold the coroutine open.
                secure.next_layer().expires_after(std::chrono::seconds(2));
                co_await secure.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
            }
        } else {
            beast::tcp_stream stream(std::move(socket));
            co_await serveRequests(stream, remote);
            stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        }
    } catch (const std::exception&) {
        // A connection that failed ends; the others go on.
    }
}

template <class Stream>
asio::awaitable<void> DemoHttpServer::Impl::serveRequests(Stream& stream,
                                                          const std::string& remote) {
    // One buffer for the whole connection: bytes read beyond one request, as with pipelining, stay
    // in it for the next.
    beast::flat_buffer buffer;
    auto& lowest = beast::get_lowest_layer(stream);
    while (!stopping) {
        // The deadline also covers waiting for the next request, so an idle keep-alive connection
        // ends after requestTimeout through beast::error::timeout below.
        lowest.expires_after(options.requestTimeout);
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        parser.body_limit(bodyLimit);
        beast::error_code ec;
        co_await http::async_read(stream, buffer, parser,
                                  asio::redirect_error(asio::use_awaitable, ec));
        server::Reply reply;
        bool keepAlive = false;
        std::string method = "-";
        std::string target = "-";
        // keepAlive stays false here and on the 400 below, so the connection closes after the
        // error reply.
        if (ec == http::error::body_limit) {
            reply = server::errorReply(413, "request_too_large");
        } else if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
                   ec == asio::error::eof || ec == asio::error::connection_reset ||
                   ec == asio::error::operation_aborted || ec == http::error::partial_message ||
                   ec == asio::ssl::error::stream_truncated) {
            // The peer left, went quiet, or the server is stopping: the connection ends with no
            // reply and no log line.
            co_return;
        } else if (ec) {
            reply = server::errorReply(400, "malformed_request");
        } else {
            auto& message = parser.get();
            method = std::string(message.method_string());
            target = std::string(message.target());
            keepAlive = message.keep_alive();
            server::Request request;
            request.method = method;
            request.target = target;
            for (const auto& field : message) {
                request.headers.emplace_back(std::string(field.name_string()),
                                             std::string(field.value()));
            }
            request.body = std::move(message.body());
            request.remote = remote;
            // An exception from the handler leaves this coroutine and is caught in serve, which
            // ends the connection without a reply.
            reply = handler(request);
            reply.headOnly = method == "HEAD";
        }
        http::response<http::string_body> response;
        response.version(11);
        response.result(static_cast<unsigned>(reply.status));
        // response.set replaces a field of the same name, so a handler header such as
        // Cache-Control overrides these two.
        response.set(http::field::server, "corvane-demo-rp");
        response.set(http::field::cache_control, "no-store");
        for (const auto& [name, value] : reply.headers) {
            response.set(name, value);
        }
        response.keep_alive(keepAlive && !stopping);
        // Taken before the body is moved out. Example: a HEAD reply whose body is 120 bytes gets
        // Content-Length 120 and no body, where prepare_payload alone would set 0 for the empty
        // body.
        const std::size_t length = reply.body.size();
        if (!reply.headOnly) {
            response.body() = std::move(reply.body);
        }
        response.prepare_payload();
        if (reply.headOnly) {
            response.content_length(length);
        }
        lowest.expires_after(options.writeTimeout);
        beast::error_code writeError;
        if (reply.headOnly) {
            http::response_serializer<http::string_body> serializer(response);
            co_await http::async_write_header(
                stream, serializer, asio::redirect_error(asio::use_awaitable, writeError));
        } else {
            co_await http::async_write(stream, response,
                                       asio::redirect_error(asio::use_awaitable, writeError));
        }
        logRequest(remote, method, target, reply.status);
        if (writeError || !response.keep_alive()) {
            co_return;
        }
    }
}

void DemoHttpServer::Impl::logRequest(const std::string& remote, const std::string& method,
                                      const std::string& target, int status) {
    Json line = Json::object();
    line["time"] = server::isoTime(std::time(nullptr));
    line["remote"] = remote;
    line["method"] = method;
    // The path only: the watch token in a query stays out of the log.
    line["path"] = std::string(server::targetPath(target).substr(0, 96));
    line["status"] = status;
    std::string text;
    try {
        text = dumpCompact(line);
    } catch (const std::exception&) {
        return;
    }
    // Only the stream write is under the lock, so lines from different threads never interleave
    // while serialization runs unlocked.
    std::lock_guard lock(logMutex);
    log << text << '\n' << std::flush;
}

}  // namespace corvane::demo
