#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "service.h"

namespace corvane::server {

// How the server listens.
struct ListenOptions {
    std::string address = "127.0.0.1";  // plain HTTP is refused on anything but loopback
    std::uint16_t port = 8443;          // 0: any free port (see HttpServer::port)
    std::string certificateFile;        // PEM chain; with keyFile: TLS, both empty: plain HTTP
    std::string keyFile;                // PEM private key
    int threads = 2;                    // threads answering requests
    std::size_t maxConnections = 512;   // connections beyond this are closed at once
    // Deadline for the TLS handshake and for reading each whole request (head and body), and
    // for an idle keep-alive connection: a client that trickles bytes is cut off when it passes.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(20)};
    // Deadline for each write of an answer (a file is sent in many writes, each with its own).
    std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
    std::chrono::seconds purgeInterval{60};     // how often the handler's purge runs
    std::string serverName = "corvane-server";  // the "Server" header of every answer
};

// The HTTP/1.1 server (Boost.Beast on Asio) in front of a request handler (the service, or the
// demo relying party): TLS or plain loopback HTTP,
// a deadline on every connection, per-endpoint body caps, "Cache-Control: no-store" on every
// answer, one JSON access-log line per request, and a graceful stop.
class HttpServer {
  public:
    // `handler` answers the requests and `log` receives the access log; both outlive the server.
    HttpServer(RequestHandler& handler, ListenOptions options, std::ostream& log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts the threads; StateError when the address, port or TLS files are unusable.
    void start();
    // The port it listens on (after start).
    std::uint16_t port() const;
    // Requests whose head has arrived and whose answer has not yet gone out.
    std::size_t activeRequests() const;
    // Stops accepting, closes idle connections and lets running requests finish. Any thread;
    // returns at once.
    void stop();
    // Stops on SIGINT or SIGTERM.
    void stopOnSignals();
    // Blocks until every thread has ended (after stop, once running requests are answered).
    void wait();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::server
