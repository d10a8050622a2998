#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/qt_http_client.h"
#include "security/secure_store.h"

namespace corvane::test {

// The process dies at a chosen point: after `budget` effects (secure-store writes and removals,
// HTTP requests) the next one does not happen and this is thrown instead, and so is every later
// one.
struct Crash : std::runtime_error {
    Crash() : std::runtime_error("crashed") {}
};

struct CrashPoint {
    int budget;
    void spend() {
        if (budget == 0) {
            throw Crash();
        }
        --budget;
    }
};

// A secure store that logs its changes and dies at the crash point.
class CrashingStore final : public SecureStore {
  public:
    CrashingStore(std::shared_ptr<SecureStore> inner, CrashPoint& crash,
                  std::vector<std::string>& log)
        : inner_(std::move(inner)), crash_(crash), log_(log) {}
    QCoro::Task<std::optional<std::string>> read(std::string key) override {
        co_return co_await inner_->read(std::move(key));
    }
    QCoro::Task<> write(std::string key, std::string value) override {
        crash_.spend();
        log_.push_back("write " + key);
        co_await inner_->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(std::string key) override {
        crash_.spend();
        log_.push_back("remove " + key);
        co_await inner_->remove(std::move(key));
    }

  private:
    std::shared_ptr<SecureStore> inner_;
    CrashPoint& crash_;
    std::vector<std::string>& log_;
};

// An HTTP client that dies at the crash point before sending.
class CrashingClient final : public HttpClient {
  public:
    CrashingClient(HttpClientOptions options, CrashPoint& crash) : inner_(options), crash_(crash) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        crash_.spend();
        co_return co_await inner_.send(std::move(request));
    }
    void close() override { inner_.close(); }

  private:
    QtHttpClient inner_;
    CrashPoint& crash_;
};

}  // namespace corvane::test
