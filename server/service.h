#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "security/secret_bytes.h"
#include "storage.h"

namespace corvane::server {

// One request as the HTTP layer read it.
struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remote;  // the client's address, for the rate limit

    // The first header with the name (ASCII case ignored), if any.
    std::optional<std::string_view> header(std::string_view name) const;
};

// An open file the answer streams from; closed when the last owner lets go.
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

// One answer. Either `body` or `file` carries the content.
struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Cache-Control
    std::string body;
    struct FileSlice {
        std::shared_ptr<OpenFile> file;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    std::optional<FileSlice> file;
    bool headOnly = false;   // a HEAD request: head with the content length, no body
    std::string logSubject;  // a shortened id for the access log (never a whole one)
    std::string logNote;     // why the server failed a request, for the access log
};

// How the service runs, besides its storage.
struct ServiceOptions {
    std::string directoryRowsFile;             // JSON array of rows; empty: no directory
    std::optional<SecretBytes> directorySeed;  // Ed25519 seed that signs the directory
    std::string downloadsDir;                  // update files; empty: no update host
    std::int64_t rateLimitPerMinute = 600;     // token-checked requests per client address; 0: off
    std::size_t maxBackupBytes = 16u << 20;    // largest backup upload body
    std::size_t maxTransferBytes = 16u << 20;  // largest relay upload body
};

// What an HTTP server hands its requests to. Its members may be called from several threads at
// once.
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;
    // The answer to one complete request. Never throws.
    virtual Reply handle(const Request& request) = 0;
    // The largest body the request with this method and target may carry.
    virtual std::size_t bodyLimit(std::string_view method, std::string_view target) const = 0;
    // Periodic upkeep (expired data); nothing by default.
    virtual void purge() {}
};

// The requests of the service, answered without any knowledge of sockets: backups, the
// device-link relay, the signed relying-party directory, the update files and the health check.
// Safe to call from several threads at once (all state is in the storage).
class Service final : public RequestHandler {
  public:
    // `now` gives the current Unix time in seconds.
    Service(Storage& storage, ServiceOptions options, std::function<std::int64_t()> now);

    Reply handle(const Request& request) override;
    std::size_t bodyLimit(std::string_view method, std::string_view target) const override;
    // Drops expired transfers and old rate-limit windows.
    void purge() override;

  private:
    Reply backups(const Request& request);
    Reply rotateToken(const Request& request);
    Reply deviceLinks(const Request& request);
    Reply directory();
    Reply download(const Request& request, std::string_view name);
    Reply health();
    std::optional<Reply> rateLimited(const Request& request, std::string_view kind);

    Storage& storage_;
    ServiceOptions options_;
    std::function<std::int64_t()> now_;
};

// A JSON answer with `status` and `document` as its compact body.
Reply jsonReply(int status, const Json& document);
// The JSON answer {"error": message} with the status.
Reply errorReply(int status, std::string_view message);
// A shortened form of an id for logs: its first four characters and an ellipsis.
std::string shortId(std::string_view id);
// Unix seconds as an ISO-8601 UTC date-time ("2026-01-31T08:00:00Z").
std::string isoTime(std::int64_t seconds);

}  // namespace corvane::server
