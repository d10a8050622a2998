#pragma once

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "http_server.h"
#include "service.h"
#include "storage_factory.h"

namespace corvane::test {

// A folder made for one test under the temporary directory and removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-server-XXXXXX");
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// An access log that several server threads may write while the test reads it afterwards.
class SharedLog : public std::ostream {
  public:
    SharedLog() : std::ostream(&buffer_) {}
    std::string text() const { return buffer_.str(); }

  private:
    std::stringbuf buffer_;
};

// corvane-server's own parts in this process on 127.0.0.1 and a free port, with a clock the test
// can move forward. `database` defaults to a SQLite file in the test's folder.
struct RunningServer {
    explicit RunningServer(server::ServiceOptions serviceOptions = {},
                           server::ListenOptions listen = {}, std::string database = {}) {
        listen.address = "127.0.0.1";
        listen.port = 0;
        storage = server::openStorage(
            database.empty() ? "sqlite:" + (folder.path() / "server.db").string() : database);
        service = std::make_unique<server::Service>(*storage, std::move(serviceOptions),
                                                    [this] { return now(); });
        http = std::make_unique<server::HttpServer>(*service, std::move(listen), log);
        http->start();
    }
    ~RunningServer() {
        http->stop();
        http->wait();
    }

    // The server's present time: the real one plus what the test added.
    std::int64_t now() const {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               offset.load();
    }
    std::uint16_t port() const { return http->port(); }

    TempFolder folder;
    SharedLog log;
    std::atomic<std::int64_t> offset{0};
    std::unique_ptr<server::Storage> storage;
    std::unique_ptr<server::Service> service;
    std::unique_ptr<server::HttpServer> http;
};

}  // namespace corvane::test
