/*
 * Runs an HTTP/1.1 server on Boost.Asio coroutines. start binds the acceptor, spawns the accept
 * and purge loops on one control strand, then runs the io_context on worker threads. Each accepted
 * socket gets its own strand and a Connection record, which is registered in a set guarded by a
 * mutex. serve wraps the socket in TLS or plain TCP; serveRequests reads each head and body, calls
 * the handler and sends the reply through write. Stopping sets an atomic flag, closes the
 * acceptor, cancels the timer and signals, and posts a close to each idle connection, so the
 * threads end once running requests have been answered.
 */
#include "http_server.h"

#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "request_parsing.h"

namespace corvane::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A body that sends a slice of an open file, read as it goes out.
struct FileSliceBody {
    using value_type = Reply::FileSlice;

    // Reports only the slice length, so prepare_payload sets Content-Length to the slice and not
    // to the whole file.
    static std::uint64_t size(const value_type& body) { return body.length; }

    class writer {
      public:
        using const_buffers_type = asio::const_buffer;

        // The header is ignored. The writer keeps a reference to the body, so the FileSlice must
        // live until serialization ends; in write it lives in the response on the coroutine frame.
        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        // Copies the slice bounds into a cursor so that sending never changes the stored slice.
        void init(beast::error_code& ec) {
            offset_ = body_.offset;
            remain_ = body_.length;
            ec = {};
        }

        // Returns one chunk per call: up to 64 KiB read with pread at the cursor, which leaves the
        // descriptor's shared file position untouched. The bool tells Beast whether more follows.
        // For example, a length of 150000 gives 65536, 65536 and then 18928 flagged false.
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            if (remain_ == 0) {
                ec = {};
                return boost::none;
            }
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer_, remain_));
            const ssize_t got = ::pread(body_.file->fd, buffer_, want, static_cast<off_t>(offset_));
            // A zero read while remain_ is still above zero means the file holds fewer bytes than
            // the slice claims. That case and a failed read both end the body with io_error
            // instead of looping.
            if (got <= 0) {
                ec = beast::errc::make_error_code(beast::errc::io_error);
                return boost::none;
            }
            offset_ += static_cast<std::uint64_t>(got);
            remain_ -= static_cast<std::uint64_t>(got);
            ec = {};
            return {{const_buffers_type(buffer_, static_cast<std::size_t>(got)), remain_ > 0}};
        }

      private:
        const value_type& body_;
        std::uint64_t offset_ = 0;
        std::uint64_t remain_ = 0;
        // Each buffer handed to Beast points into this array, and the next get call refills it.
        char buffer_[64 * 1024];
    };
};

// An address that does not parse, such as a host name, counts as not loopback, so start refuses
// plain HTTP for it.
bool isLoopback(const std::string& address) {
    boost::system::error_code ec;
    const auto parsed = asio::ip::make_address(address, ec);
    return !ec && parsed.is_loopback();
}

// Keeps at most 96 bytes of the path, which bounds each access-log line; if the cut text cannot be
// serialized, logRequest masks it.
std::string logPath(std::string_view target) {
    std::string_view path = targetPath(target);
    if (path.size() > 96) {
        path = path.substr(0, 96);
    }
    return std::string(path);
}

}  // namespace

// One open connection, as the stop sees it.
struct Connection {
    // Both serve and stopNow's posted close touch this pointer only on the connection's strand, so
    // no lock guards it; serve clears it before the stream object goes out of scope.
    beast::tcp_stream* stream = nullptr;  // valid while the connection is registered
    asio::any_io_executor executor;       // its strand
    bool busy = false;                    // between a request's head and its answer
};

// Marks a connection busy with a request for as long as it lives.
class BusyMark {
  public:
    // The flag and the count rise here and fall in the destructor, so activeRequests always equals
    // the number of live marks. busy is a plain bool because only code on the connection's strand
    // reads or writes it.
    BusyMark(Connection& connection, std::atomic<std::size_t>& count)
        : connection_(connection), count_(count) {
        connection_.busy = true;
        ++count_;
    }
    ~BusyMark() {
        connection_.busy = false;
        --count_;
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

  private:
    Connection& connection_;
    std::atomic<std::size_t>& count_;
};

// The acceptor, signals and purge timer are bound to the control strand, so their handlers never
// run at the same time as stopNow.
struct HttpServer::Impl {
    Impl(RequestHandler& s, ListenOptions o, std::ostream& l)
        : service(s),
          options(std::move(o)),
          log(l),
          control(asio::make_strand(context)),
          acceptor(control),
          signals(control),
          purgeTimer(control) {}

    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> purgeLoop();
    asio::awaitable<void> serve(tcp::socket socket, std::shared_ptr<Connection> connection);
    template <class Stream>
    asio::awaitable<void> serveRequests(Stream& stream, Connection& connection,
                                        const std::string& remote);
    template <class Stream>
    asio::awaitable<std::size_t> write(Stream& stream, Reply& reply, bool keepAlive,
                                       unsigned version, beast::error_code& ec);
    void logRequest(const std::string& remote, const std::string& method, const std::string& target,
                    const Reply& reply, std::size_t bytes,
                    std::chrono::steady_clock::time_point started);
    void stopNow();

    RequestHandler& service;
    ListenOptions options;
    std::ostream& log;
    // Declared before control, acceptor, signals and purgeTimer, which the constructor builds from
    // it. Members initialize in declaration order, so moving this below them would hand them an
    // unconstructed context.
    asio::io_context context;
    // Accepting, the purge timer, the signals and the stop run one at a time on this strand.
    asio::strand<asio::io_context::executor_type> control;
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor;
    asio::signal_set signals;
    asio::steady_timer purgeTimer;
    std::vector<std::thread> threads;
    // Read by every thread without a lock; each loop checks it before starting new work.
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> activeRequests{0};
    std::mutex connectionsMutex;
    // Shared pointers let stopNow's posted lambdas keep a Connection alive even after serve has
    // erased it.
    std::set<std::shared_ptr<Connection>> connections;
    std::mutex logMutex;
    // The port actually bound, so a requested port of 0 reports the one the system chose.
    std::uint16_t boundPort = 0;
};

HttpServer::HttpServer(RequestHandler& service, ListenOptions options, std::ostream& log)
    : impl_(std::make_unique<Impl>(service, std::move(options), log)) {}

// If start never ran there are no threads, so wait returns at once and the posted stop never
// executes.
HttpServer::~HttpServer() {
    stop();
    wait();
}

// TLS is chosen when either file is named; if only one is given, loading the empty path fails and
// is reported as StateError.
void HttpServer::start() {
    Impl& s = *impl_;
    const bool useTls = !s.options.certificateFile.empty() || !s.options.keyFile.empty();
    if (!useTls && !isLoopback(s.options.address)) {
        throw StateError(
            "Plain HTTP is served only on a loopback address; give a certificate "
            "and key for " +
            s.options.address);
    }
    try {
        if (useTls) {
            s.tls.emplace(asio::ssl::context::tls_server);
            // Refuses SSLv2, SSLv3, TLS 1.0 and TLS 1.1, leaving TLS 1.2 and newer; single_dh_use
            // makes a fresh DH key for each handshake.
            s.tls->set_options(asio::ssl::context::default_workarounds |
                               asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                               asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                               asio::ssl::context::single_dh_use);
            s.tls->use_certificate_chain_file(s.options.certificateFile);
            s.tls->use_private_key_file(s.options.keyFile, asio::ssl::context::pem);
        }
        const tcp::endpoint endpoint(asio::ip::make_address(s.options.address), s.options.port);
        s.acceptor.open(endpoint.protocol());
        // Lets a restarted server bind while sockets from the previous run still linger in
        // TIME_WAIT.
        s.acceptor.set_option(asio::socket_base::reuse_address(true));
        s.acceptor.bind(endpoint);
        s.acceptor.listen(asio::socket_base::max_listen_connections);
        s.boundPort = s.acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& error) {
        throw StateError(std::string("Cannot listen: ") + error.what());
    }
    // Both loops are queued before any thread runs the context, so they start as soon as the first
    // thread enters run.
    asio::co_spawn(s.control, s.acceptLoop(), asio::detached);
    asio::co_spawn(s.control, s.purgeLoop(), asio::detached);
    // At least one thread runs even when threads is set to 0 or less.
    for (int i = 0; i < std::max(1, s.options.threads); ++i) {
        // run returns once no work is left: the acceptor is closed, the timer and signals are
        // cancelled, and every connection has ended.
        s.threads.emplace_back([&s] { s.context.run(); });
    }
}

std::uint16_t HttpServer::port() const {
    return impl_->boundPort;
}

std::size_t HttpServer::activeRequests() const {
    return impl_->activeRequests.load();
}

void HttpServer::stop() {
    // Posting to the control strand lets any thread call this without racing the accept loop, and
    // the call returns before the stop has happened.
    asio::post(impl_->control, [s = impl_.get()] { s->stopNow(); });
}

void HttpServer::stopOnSignals() {
    Impl& s = *impl_;
    s.signals.add(SIGINT);
    s.signals.add(SIGTERM);
    // A one-shot wait. stopNow cancels it, and that cancellation arrives as an error, which is
    // ignored.
    s.signals.async_wait([&s](const boost::system::error_code& ec, int) {
        if (!ec) {
            s.stopNow();
        }
    });
}

// Clearing the vector makes a second call, including the one from the destructor, do nothing.
void HttpServer::wait() {
    for (std::thread& thread : impl_->threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    impl_->threads.clear();
}

void HttpServer::Impl::stopNow() {
    // exchange makes the stop run once, even though a signal, stop and the destructor can each
    // trigger it.
    if (stopping.exchange(true)) {
        return;
    }
    boost::system::error_code ignored;
    acceptor.close(ignored);
    purgeTimer.cancel();
    signals.cancel(ignored);
    // Holding the lock while posting keeps serve from erasing a connection mid-iteration.
    std::lock_guard lock(connectionsMutex);
    for (const auto& connection : connections) {
        // The close runs on the connection's strand, so it never overlaps the coroutine's own use
        // of the stream. Closing an idle connection aborts its pending read. A busy connection is
        // skipped: it answers with keep-alive off and then leaves its loop.
        asio::post(connection->executor, [connection] {
            if (!connection->busy && connection->stream) {
                connection->stream->socket().close();
            }
        });
    }
}

// Runs the handler's purge once per interval on the control strand, so a slow purge also delays
// accepting. A failed purge is logged and the loop keeps going; cancelling the timer ends the
// loop.
asio::awaitable<void> HttpServer::Impl::purgeLoop() {
    while (!stopping) {
        purgeTimer.expires_after(options.purgeInterval);
        beast::error_code ec;
        co_await purgeTimer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec || stopping) {
            co_return;
        }
        try {
            service.purge();
        } catch (const std::exception& error) {
            std::lock_guard lock(logMutex);
            log << R"({"event":"purge failed","error":)" << dumpCompact(Json(error.what()))
                << "}\n";
        }
    }
}

asio::awaitable<void> HttpServer::Impl::acceptLoop() {
    while (!stopping) {
        // Each socket gets a new strand, so different connections run on any thread while each
        // connection's own steps run one at a time.
        tcp::socket socket(asio::make_strand(context));
        beast::error_code ec;
        co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // Other accept errors are skipped and accepting continues.
            if (stopping || ec == asio::error::operation_aborted) {
                co_return;
            }
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->executor = socket.get_executor();
        {
            std::lock_guard lock(connectionsMutex);
            // Connections over the limit are closed without any reply.
            if (connections.size() >= options.maxConnections) {
                socket.close(ec);
                continue;
            }
            connections.insert(connection);
        }
        auto executor = socket.get_executor();
        asio::co_spawn(executor, serve(std::move(socket), connection), asio::detached);
    }
}

// The peer address is read before the socket is moved and becomes "unknown" if it cannot be read.
// The stream lives on this coroutine's frame, and its address is published in connection->stream
// only while it exists.
asio::awaitable<void> HttpServer::Impl::serve(tcp::socket socket,
                                              std::shared_ptr<Connection> connection) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    const std::string remote = ec ? std::string("unknown") : peer.address().to_string();
    try {
        if (tls) {
            beast::ssl_stream<beast::tcp_stream> secure(std::move(socket), *tls);
            connection->stream = &secure.next_layer();
            // A connection accepted just as the stop begins is closed without a handshake or a
            // read.
            if (!stopping) {
                secure.next_layer().expires_after(options.requestTimeout);
                co_await secure.async_handshake(asio::ssl::stream_base::server,
                                                asio::redirect_error(asio::use_awaitable, ec));
                if (!ec) {
                    co_await serveRequests(secure, *connection, remote);
                    // The TLS close_notify gets two seconds; its errors are ignored because the
                    // connection is ending anyway.
                    secure.next_layer().expires_after(std::chrono::seconds(2));
                    co_await secure.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
                }
            }
            connection->stream = nullptr;
        } else {
            beast::tcp_stream stream(std::move(socket));
            connection->stream = &stream;
            if (!stopping) {
                co_await serveRequests(stream, *connection, remote);
                // Half-closes the send side so the client sees the end of the stream; the socket
                // then closes when the stream is destroyed.
                stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            }
            connection->stream = nullptr;
        }
    } catch (const std::exception& error) {
        connection->stream = nullptr;
        std::lock_guard lock(logMutex);
        log << R"({"event":"connection failed","error":)" << dumpCompact(Json(error.what()))
            << "}\n";
    }
    // Runs on every path, including after an exception, so the connection count used by
    // maxConnections drops.
    std::lock_guard lock(connectionsMutex);
    connections.erase(connection);
}

// Answers requests on one connection until the client, an error or the stop ends it. The buffer
// persists across iterations, so bytes of a pipelined next request that were read early are kept.
template <class Stream>
asio::awaitable<void> HttpServer::Impl::serveRequests(Stream& stream, Connection& connection,
                                                      const std::string& remote) {
    beast::flat_buffer buffer;
    auto& lowest = beast::get_lowest_layer(stream);
    while (!stopping) {
        // One deadline covers the idle keep-alive wait, the head and the body together, and it
        // restarts for each request.
        lowest.expires_after(options.requestTimeout);
        http::request_parser<http::string_body> parser;
        // Heads over 16 KiB fail with an error outside the list below and get a 400.
        parser.header_limit(16 * 1024);
        beast::error_code ec;
        co_await http::async_read_header(stream, buffer, parser,
                                         asio::redirect_error(asio::use_awaitable, ec));
        // Taken after the head has arrived, so the logged time excludes idle waiting.
        const auto started = std::chrono::steady_clock::now();
        if (ec) {
            // These errors mean the peer left, the deadline passed or the stop closed the socket;
            // the connection ends without a reply or a log line.
            if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
                ec == beast::error::timeout || ec == asio::error::connection_reset ||
                ec == asio::error::operation_aborted || ec == asio::error::eof) {
                co_return;
            }
            // A head that is no HTTP: say so and close.
            const BusyMark mark(connection, activeRequests);
            // Any other read error means the head was not valid HTTP. The reply goes out as
            // HTTP/1.1 with keep-alive off.
            Reply reply = errorReply(400, "Malformed request");
            const std::size_t sent = co_await write(stream, reply, false, 11, ec);
            logRequest(remote, "-", "-", reply, sent, started);
            co_return;
        }
        std::optional<BusyMark> mark;
        mark.emplace(connection, activeRequests);
        auto& message = parser.get();
        const std::string method(message.method_string());
        const std::string target(message.target());
        const unsigned version = message.version();
        bool keepAlive = message.keep_alive();
        // The limit for each method and target is fixed before any body byte is read.
        const std::size_t limit = service.bodyLimit(method, target);
        Reply reply;
        const auto declared = parser.content_length();
        // A declared length over the limit is refused unread. The unread body still sits in the
        // stream, so the connection closes. For example, with a 1 MiB limit, a 5 MiB
        // Content-Length gets 413 and no 100 Continue.
        if (declared && *declared > limit) {
            reply = errorReply(413, "Request body is too large");
            keepAlive = false;
        } else {
            // Bodies within the declared limit, or chunked bodies, are capped by the parser while
            // reading; overrunning the cap ends in body_limit and then 413.
            parser.body_limit(limit);
            if (message[http::field::expect] == "100-continue") {
                http::response<http::empty_body> proceed{http::status::continue_, version};
                co_await http::async_write(stream, proceed,
                                           asio::redirect_error(asio::use_awaitable, ec));
            }
            if (!ec) {
                co_await http::async_read(stream, buffer, parser,
                                          asio::redirect_error(asio::use_awaitable, ec));
            }
            if (ec == http::error::body_limit) {
                reply = errorReply(413, "Request body is too large");
                keepAlive = false;
            } else if (ec) {
                // Cut off (deadline passed, peer gone, stop) before the request was complete.
                co_return;
            } else {
                // Headers keep their order of arrival, and repeated names stay as separate
                // entries.
                Request request;
                request.method = method;
                request.target = target;
                for (const auto& field : message) {
                    request.headers.emplace_back(std::string(field.name_string()),
                                                 std::string(field.value()));
                }
                request.body = std::move(message.body());
                request.remote = remote;
                reply = service.handle(request);
            }
        }
        // Once stopping, the reply carries Connection: close so the client does not reuse the
        // connection.
        if (stopping) {
            keepAlive = false;
        }
        // HEAD answers carry the headers and length the same GET would get, but no body.
        if (method == "HEAD") {
            reply.headOnly = true;
        }
        const std::size_t sent = co_await write(stream, reply, keepAlive, version, ec);
        logRequest(remote, method, target, reply, sent, started);
        // Released only after the answer and its log line, so activeRequests counts a request
        // until its reply has gone out.
        mark.reset();
        if (ec || !keepAlive) {
            co_return;
        }
    }
}

// Sends the reply in one of three forms: a file slice, a head only, or a string body. It returns
// the body bytes sent, which is 0 for HEAD or when a file write fails.
template <class Stream>
asio::awaitable<std::size_t> HttpServer::Impl::write(Stream& stream, Reply& reply, bool keepAlive,
                                                     unsigned version, beast::error_code& ec) {
    auto& lowest = beast::get_lowest_layer(stream);
    const auto fill = [&](auto& response) {
        // Answers HTTP/1.0 as 1.0 and every other version as 1.1.
        response.version(version == 10 ? 10 : 11);
        response.result(static_cast<unsigned>(reply.status));
        response.set(http::field::server, options.serverName);
        response.set(http::field::cache_control, "no-store");
        for (const auto& [name, value] : reply.headers) {
            // Handler headers are set after the defaults and set replaces a field, so the handler
            // can override Server or Cache-Control.
            response.set(name, value);
        }
        // Comes last, so the keep-alive decision overrides any Connection header the handler set.
        response.keep_alive(keepAlive);
    };
    if (reply.file && !reply.headOnly) {
        http::response<FileSliceBody> response;
        fill(response);
        response.body() = *reply.file;
        response.prepare_payload();
        http::response_serializer<FileSliceBody> serializer(response);
        // Each write has its own deadline, so a reader that keeps up never times out and one
        // that stops reading is dropped.
        while (!serializer.is_done()) {
            lowest.expires_after(options.writeTimeout);
            co_await http::async_write_some(stream, serializer,
                                            asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                co_return 0;
            }
        }
        // Reports the full slice length, since reaching this line means every chunk was written.
        co_return reply.file->length;
    }
    // Replies that are not file slices are sent in a single write under one deadline.
    lowest.expires_after(options.writeTimeout);
    if (reply.headOnly) {
        http::response<http::empty_body> response;
        fill(response);
        // Declares the length a GET would send, while sending nothing. For example, a body of
        // "abc" gives Content-Length 3 and 0 bytes sent.
        response.content_length(reply.file ? reply.file->length : reply.body.size());
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
        co_return 0;
    }
    http::response<http::string_body> response;
    fill(response);
    // Taken before the move, because the moved-from body no longer holds its size.
    const std::size_t size = reply.body.size();
    response.body() = std::move(reply.body);
    response.prepare_payload();
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    co_return size;
}

// Builds one JSON line outside the lock, then writes and flushes it under logMutex so that lines
// from different threads never interleave.
void HttpServer::Impl::logRequest(const std::string& remote, const std::string& method,
                                  const std::string& target, const Reply& reply, std::size_t bytes,
                                  std::chrono::steady_clock::time_point started) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    Json line = Json::object();
    // time is wall-clock time, while ms is measured on the steady clock from the arrival of the
    // head.
    line["time"] = isoTime(std::time(nullptr));
    line["remote"] = remote;
    line["method"] = method;
    line["path"] = logPath(target);
    line["status"] = reply.status;
    line["bytes"] = bytes;
    line["ms"] = static_cast<double>(micros) / 1000.0;
    if (!reply.logSubject.empty()) {
        line["subject"] = reply.logSubject;
    }
    if (!reply.logNote.empty()) {
        line["note"] = reply.logNote;
    }
    std::string text;
    try {
        text = dumpCompact(line);
    } catch (const std::exception&) {
        line["path"] = "?";
        line["method"] = "?";
        line.erase("note");
        text = dumpCompact(line);
    }
    std::lock_guard lock(logMutex);
    log << text << '\n' << std::flush;
}

}  // namespace corvane::server
