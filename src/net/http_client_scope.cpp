#include "net/http_client_scope.h"

#include <utility>

namespace corvane {
namespace {

// A client that leaves its scope's list when destroyed.
class TrackedClient final : public HttpClient {
  public:
    TrackedClient(std::unique_ptr<HttpClient> inner, std::weak_ptr<std::set<HttpClient*>> live)
        : inner_(std::move(inner)), live_(std::move(live)) {}
    ~TrackedClient() override {
        if (const auto live = live_.lock()) {
            live->erase(this);
        }
    }
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        return inner_->send(std::move(request));
    }
    void close() override { inner_->close(); }

  private:
    std::unique_ptr<HttpClient> inner_;
    std::weak_ptr<std::set<HttpClient*>> live_;
};

}  // namespace

HttpClientScope::HttpClientScope(HttpClientFactory factory) : shared_(std::make_shared<Shared>()) {
    shared_->inner = std::move(factory);
}

HttpClientScope::~HttpClientScope() {
    closeAll();
}

HttpClientFactory HttpClientScope::factory() const {
    return [weak = std::weak_ptr<Shared>(shared_)]() -> std::unique_ptr<HttpClient> {
        const auto shared = weak.lock();
        if (!shared) {
            throw StateError("The HTTP client is closed");
        }
        // The list lives as long as the scope; a client outliving it just stops reporting.
        auto client = std::make_unique<TrackedClient>(
            shared->inner(), std::shared_ptr<std::set<HttpClient*>>(shared, &shared->live));
        if (shared->closed) {
            client->close();
        } else {
            shared->live.insert(client.get());
        }
        return client;
    };
}

void HttpClientScope::closeAll() {
    shared_->closed = true;
    // Closing resumes the waiting request, which may destroy its client (or others) at once: each
    // client leaves the list before it is closed.
    while (!shared_->live.empty()) {
        HttpClient* client = *shared_->live.begin();
        shared_->live.erase(shared_->live.begin());
        client->close();
    }
}

}  // namespace corvane
