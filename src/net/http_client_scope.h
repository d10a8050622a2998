#pragma once

#include <memory>
#include <set>

#include "net/http_client.h"

namespace corvane {

// Hands out clients from a factory and remembers those still alive, so that their owner can end
// them when it goes away: an operation it started without waiting (the start-up directory sync)
// then fails at once instead of staying suspended past the owner's life.
class HttpClientScope {
  public:
    explicit HttpClientScope(HttpClientFactory factory);
    // Closes every client still alive.
    ~HttpClientScope();
    HttpClientScope(const HttpClientScope&) = delete;
    HttpClientScope& operator=(const HttpClientScope&) = delete;

    // A factory whose clients this scope tracks; after closeAll, its clients come closed.
    HttpClientFactory factory() const;
    // Closes every client alive now (their requests in flight fail) and every later one.
    void closeAll();

  private:
    struct Shared {
        HttpClientFactory inner;     // makes the real clients
        std::set<HttpClient*> live;  // clients made and not yet destroyed
        bool closed = false;         // closeAll was called
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace corvane
