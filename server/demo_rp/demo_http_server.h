#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "http_server.h"
#include "service.h"

namespace corvane::demo {

// A small HTTP/1.1 server (Boost.Beast) that hands every request to one function: TLS when the
// options name a certificate and key, else plain HTTP on loopback only; a deadline on each
// request, a body cap, keep-alive, "Cache-Control: no-store", one access-log line per request.
class DemoHttpServer {
  public:
    using Handler = std::function<server::Reply(const server::Request&)>;

    // `handler` may be called from several threads at once; `log` must outlive the server.
    DemoHttpServer(Handler handler, server::ListenOptions options, std::size_t bodyLimit,
                   std::ostream& log);
    ~DemoHttpServer();
    DemoHttpServer(const DemoHttpServer&) = delete;
    DemoHttpServer& operator=(const DemoHttpServer&) = delete;

    // Binds and starts the threads; StateError when the address, port or TLS files are unusable.
    void start();
    // The port it listens on (after start).
    std::uint16_t port() const;
    // Stops accepting and ends every connection; returns once the threads have ended.
    void stop();
    // Stops on SIGINT or SIGTERM.
    void stopOnSignals();
    // Blocks until the server has stopped.
    void wait();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::demo
