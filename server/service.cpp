/*
 * Turns each parsed Request into a Reply without touching sockets. handle routes on the target
 * path, applies a per-address rate limit to the token-checked routes, and hands off to one method
 * per route. A FormatError becomes a 400, and any other std::exception becomes a 500 whose text
 * goes only to the log. Backup and relay methods hash the bearer token with SHA-256, compare it
 * with the stored hash, then call conditional Storage operations that recheck revision and token
 * hash in one step. All state lives in Storage and every time comes from the injected clock, so
 * Service keeps no mutable state of its own.
 */
#include "service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "core/crypto_basics.h"
#include "core/error.h"
#include "core/json.h"
#include "request_parsing.h"
#include "scan_login/directory_text.h"
#include "security/base64.h"
#include "security/ed25519.h"

namespace corvane::server {

namespace {

constexpr std::string_view kBackupsPath = "/api/corvane/backups";
constexpr std::string_view kRotatePath = "/api/corvane/backups/rotate-token";
constexpr std::string_view kDeviceLinksPath = "/api/corvane/device-links";
constexpr std::string_view kDirectoryPath = "/api/corvane/relying-parties";
constexpr std::string_view kDownloadsPrefix = "/downloads/";
constexpr std::string_view kHealthPath = "/health";

// The client's own text for a revision mismatch.
constexpr std::string_view kConflict = "The cloud backup changed. Refresh it before trying again.";
// Used both for an unknown vault and for a wrong token, so the answer does not reveal which vault
// ids exist.
constexpr std::string_view kNoBackup = "No backup under these credentials";
constexpr std::string_view kNoTransfer = "Transfer not found";
// A relay transfer lives at most ten minutes, and the sender's clock may run a minute ahead.
constexpr std::int64_t kMaxTransferSeconds = 600 + 60;
// Body limit for every request other than backup and relay uploads, the rotate-token POST
// included.
constexpr std::size_t kSmallBody = 4096;
// Rate-limit windows are aligned to multiples of 60 Unix seconds; purge keeps the last two of
// them.
constexpr std::int64_t kRateWindowSeconds = 60;

// Only A to Z are lowered, so any other byte must match exactly; names of different lengths never
// match.
bool equalsAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Only this SHA-256 of a bearer token is ever compared or handed to storage, never the token
// itself.
Bytes tokenHash(std::string_view token) {
    const auto digest =
        sha256(ByteView(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
    return Bytes(digest.begin(), digest.end());
}

// Equal token hashes, compared in time that depends only on their length (always 32 bytes).
bool sameToken(const Bytes& stored, const Bytes& presented) {
    return SecretBytes(stored).equals(presented);
}

// Builds the backup JSON body: the blob as base64, the revision, and both times as ISO-8601 UTC
// strings.
Reply envelope(int status, const BackupRecord& record) {
    Json document = Json::object();
    document["encryptedBlob"] = toBase64(record.blob);
    document["revision"] = record.revision;
    document["createdAt"] = isoTime(record.createdAt);
    document["updatedAt"] = isoTime(record.updatedAt);
    return jsonReply(status, document);
}

// The Allow header lists the methods the route accepts, e.g. "GET, HEAD" for downloads.
Reply methodNotAllowed(std::string allow) {
    Reply reply = errorReply(405, "Method not allowed");
    reply.headers.emplace_back("Allow", std::move(allow));
    return reply;
}

// Status 204 with no body and no headers, the answer to a successful DELETE.
Reply noContent() {
    Reply reply;
    reply.status = 204;
    return reply;
}

// Accepts only letters, digits, '-', '_' and '.', up to 255 bytes, not starting with '.'. The name
// can never contain '/' or be "." or "..", so the joined path names an entry directly inside
// downloadsDir.
bool isFileName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Reads the file as raw bytes; throws StateError when it cannot be opened.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw StateError("Cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// A failed open leaves fd at -1, which is skipped; the descriptor is closed once, when the last
// shared_ptr to this OpenFile goes.
OpenFile::~OpenFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Linear scan that returns the first match, so a repeated header yields only its first value; the
// view points into this Request's storage.
std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsAscii(key, name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

// Every JSON answer, errors included, passes through here and gets Content-Type application/json.
Reply jsonReply(int status, const Json& document) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.body = dumpCompact(document);
    return reply;
}

Reply errorReply(int status, std::string_view message) {
    Json document = Json::object();
    document["error"] = std::string(message);
    return jsonReply(status, document);
}

// An id shorter than four characters is kept whole, e.g. "ab" becomes "ab…".
std::string shortId(std::string_view id) {
    return std::string(id.substr(0, 4)) + "…";
}

// Formats in UTC via gmtime_r, e.g. 0 gives "1970-01-01T00:00:00Z"; for four-digit years that is
// 20 characters plus NUL in the 32-byte buffer.
std::string isoTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

Service::Service(Storage& storage, ServiceOptions options, std::function<std::int64_t()> now)
    : storage_(storage), options_(std::move(options)), now_(std::move(now)) {}

// Only PUT to the backups path and PUT to the device-links path get the configured limits; every
// other method and path, a GET on those paths included, gets 4096 bytes.
std::size_t Service::bodyLimit(std::string_view method, std::string_view target) const {
    const std::string_view path = targetPath(target);
    if (method == "PUT" && path == kBackupsPath) {
        return options_.maxBackupBytes;
    }
    if (method == "PUT" && path == kDeviceLinksPath) {
        return options_.maxTransferBytes;
    }
    return kSmallBody;
}

// Keeps rate windows back to two window lengths: with now=1000 the cutoff is 880, so the current
// window (960) and the previous one (900) survive.
void Service::purge() {
    const std::int64_t now = now_();
    storage_.purge(now, now - 2 * kRateWindowSeconds);
}

// Routes on exact path matches. Only backups, rotate-token and device-links are rate limited, and
// their count is taken before the method is checked, so even a 405 uses up a request.
Reply Service::handle(const Request& request) {
    try {
        const std::string_view path = targetPath(request.target);
        if (path == kHealthPath) {
            return health();
        }
        if (path == kBackupsPath) {
            if (auto limited = rateLimited(request, "backup")) {
                return *limited;
            }
            return backups(request);
        }
        // Rotation shares the "backup" bucket, so backup and rotation requests together count
        // against one limit per address.
        if (path == kRotatePath) {
            if (auto limited = rateLimited(request, "backup")) {
                return *limited;
            }
            return rotateToken(request);
        }
        if (path == kDeviceLinksPath) {
            if (auto limited = rateLimited(request, "relay")) {
                return *limited;
            }
            return deviceLinks(request);
        }
        if (path == kDirectoryPath) {
            if (request.method != "GET") {
                return methodNotAllowed("GET");
            }
            return directory();
        }
        // Whatever follows the prefix is passed on as the file name and validated in download; an
        // empty remainder gives 404.
        if (path.starts_with(kDownloadsPrefix)) {
            if (request.method != "GET" && request.method != "HEAD") {
                return methodNotAllowed("GET, HEAD");
            }
            return download(request, path.substr(kDownloadsPrefix.size()));
        }
        return errorReply(404, "Not found");
    } catch (const FormatError& error) {
        // The FormatError's own message is sent to the client.
        return errorReply(400, error.message());
    } catch (const std::exception& error) {
        Reply reply = errorReply(500, "Internal server error");
        reply.logNote = error.what();
        return reply;
    }
}

std::optional<Reply> Service::rateLimited(const Request& request, std::string_view kind) {
    // A limit of zero or less turns limiting off and skips the storage count entirely.
    if (options_.rateLimitPerMinute <= 0) {
        return std::nullopt;
    }
    const std::int64_t now = now_();
    // Start of the aligned minute, e.g. now=125 gives window 120.
    const std::int64_t window = now - now % kRateWindowSeconds;
    const std::string key = std::string(kind) + ":" + request.remote;
    // Every call is counted, refused ones too; with the default 600, the 601st request in a window
    // is refused.
    if (storage_.countRequest(key, window) <= options_.rateLimitPerMinute) {
        return std::nullopt;
    }
    Reply reply = errorReply(429, "Too many requests");
    // Seconds left in the current window: 120 + 60 - 125 = 55 for the example above.
    reply.headers.emplace_back("Retry-After", std::to_string(window + kRateWindowSeconds - now));
    return reply;
}

Reply Service::health() {
    // The result is ignored; the lookup only exercises the storage, so a failing database throws
    // and health answers 500 instead of ok.
    storage_.findTransfer("0");
    Json document = Json::object();
    document["status"] = "ok";
    return jsonReply(200, document);
}

// The vault id header and the bearer token are checked for shape before any method-specific work.
Reply Service::backups(const Request& request) {
    if (request.method != "GET" && request.method != "PUT" && request.method != "DELETE") {
        return methodNotAllowed("GET, PUT, DELETE");
    }
    const auto vaultId = request.header("X-Corvane-Vault-Id");
    const auto token = bearerToken(request.header("Authorization"));
    if (!vaultId || !isVaultId(*vaultId) || !token) {
        return errorReply(400, "Missing or malformed backup credentials");
    }
    const std::string id(*vaultId);
    const Bytes presented = tokenHash(*token);
    const std::int64_t now = now_();
    // Running the branches in a lambda lets every outcome below get logSubject; the early 405 and
    // 400 answers above carry none.
    Reply reply = [&]() -> Reply {
        if (request.method == "GET") {
            const auto record = storage_.findBackup(id);
            // A missing copy and a wrong token give the same 404.
            if (!record || !sameToken(record->tokenHash, presented)) {
                return errorReply(404, kNoBackup);
            }
            return envelope(200, *record);
        }
        // GET never reaches this line, so it ignores If-Match; PUT and DELETE depend on its kind.
        const IfMatch condition = parseIfMatch(request.header("If-Match"));
        if (request.method == "PUT") {
            // The body is decoded before the condition is examined.
            Bytes blob = readBackupBody(request.body);
            // Kind::any means create: the first copy starts at revision 1 with both times set to
            // now, and createBackup refuses when the vault already has a copy, which is answered
            // 409.
            if (condition.kind == IfMatch::Kind::any) {
                BackupRecord record{presented, std::move(blob), 1, now, now};
                if (!storage_.createBackup(id, record)) {
                    return errorReply(409, kConflict);
                }
                return envelope(201, record);
            }
            if (condition.kind != IfMatch::Kind::revision) {
                return errorReply(409, kConflict);
            }
            // The read-side checks give an early 409; updateBackup repeats the revision and token
            // check atomically, so a write that slipped in between also yields 409.
            auto record = storage_.findBackup(id);
            if (!record || !sameToken(record->tokenHash, presented) ||
                record->revision != condition.revision ||
                !storage_.updateBackup(id, presented, condition.revision, blob, now)) {
                return errorReply(409, kConflict);
            }
            // The reply is built from the record read earlier, not read again: If-Match revision 3
            // gives revision 4, createdAt unchanged, updatedAt now.
            record->blob = std::move(blob);
            record->revision = condition.revision + 1;
            record->updatedAt = now;
            return envelope(200, *record);
        }
        // DELETE
        if (condition.kind != IfMatch::Kind::revision) {
            // DELETE needs an explicit revision; any other condition is answered 409.
            return errorReply(409, kConflict);
        }
        // The same two-stage check as the update; success is a bodyless 204.
        const auto record = storage_.findBackup(id);
        if (!record || !sameToken(record->tokenHash, presented) ||
            record->revision != condition.revision ||
            !storage_.deleteBackup(id, presented, condition.revision)) {
            return errorReply(409, kConflict);
        }
        return noContent();
    }();
    reply.logSubject = shortId(id);
    return reply;
}

// Replaces a backup's bearer token under the same revision rules as an update; the new token comes
// in the body and only its SHA-256 reaches storage.
Reply Service::rotateToken(const Request& request) {
    if (request.method != "POST") {
        return methodNotAllowed("POST");
    }
    const auto vaultId = request.header("X-Corvane-Vault-Id");
    const auto token = bearerToken(request.header("Authorization"));
    if (!vaultId || !isVaultId(*vaultId) || !token) {
        return errorReply(400, "Missing or malformed backup credentials");
    }
    const std::string id(*vaultId);
    const Bytes presented = tokenHash(*token);
    // The body and If-Match are parsed before storage is touched.
    const std::string newToken = readRotationBody(request.body);
    const IfMatch condition = parseIfMatch(request.header("If-Match"));
    Reply reply = [&]() -> Reply {
        if (condition.kind != IfMatch::Kind::revision) {
            return errorReply(409, kConflict);
        }
        const auto record = storage_.findBackup(id);
        // After success the old token no longer matches, and the revision has moved on by one, so
        // the client's next conditional request must use the returned revision.
        if (!record || !sameToken(record->tokenHash, presented) ||
            record->revision != condition.revision ||
            !storage_.rotateBackupToken(id, presented, condition.revision, tokenHash(newToken),
                                        now_())) {
            return errorReply(409, kConflict);
        }
        Json document = Json::object();
        // Computed from the condition, not read back: If-Match 7 gives {"revision":8}.
        document["revision"] = condition.revision + 1;
        return jsonReply(200, document);
    }();
    reply.logSubject = shortId(id);
    return reply;
}

Reply Service::deviceLinks(const Request& request) {
    if (request.method != "GET" && request.method != "PUT" && request.method != "DELETE") {
        return methodNotAllowed("GET, PUT, DELETE");
    }
    const auto transferId = request.header("X-Corvane-Transfer-Id");
    const auto token = bearerToken(request.header("Authorization"));
    // The transfer id must be 32 lowercase hex characters and the token 64.
    if (!transferId || !isLowerHex(*transferId, 32) || !token || !isLowerHex(*token, 64)) {
        return errorReply(400, "Missing or malformed transfer credentials");
    }
    const std::string id(*transferId);
    const Bytes presented = tokenHash(*token);
    const std::int64_t now = now_();
    Reply reply = [&]() -> Reply {
        if (request.method == "PUT") {
            TransferBody body = readTransferBody(request.body);
            // Expiry must fall in (now, now+660]: with now=1000, 1660 is accepted, while 1661 and
            // 1000 are refused.
            if (body.expiresAt > now + kMaxTransferSeconds) {
                return errorReply(400, "Transfer expiry is too far ahead");
            }
            if (body.expiresAt <= now) {
                return errorReply(400, "Transfer has already expired");
            }
            // False when a live transfer with another token holds this id; the same token may
            // replace its own transfer, and an expired one may be taken over.
            if (!storage_.putTransfer(id, {presented, std::move(body.blob), body.expiresAt}, now)) {
                return errorReply(409, "Transfer id is taken");
            }
            // A successful park answers 200 with the expiry, not 201.
            Json document = Json::object();
            document["expiresAt"] = body.expiresAt;
            return jsonReply(200, document);
        }
        const auto record = storage_.findTransfer(id);
        // An unknown id and a wrong token give the same 404.
        if (!record || !sameToken(record->tokenHash, presented)) {
            return errorReply(404, kNoTransfer);
        }
        // An expired transfer that purge has not yet removed is deleted on sight and treated as
        // absent.
        if (record->expiresAt <= now) {
            storage_.deleteTransfer(id, presented);
            return errorReply(404, kNoTransfer);
        }
        if (request.method == "GET") {
            Json document = Json::object();
            document["encryptedBlob"] = toBase64(record->blob);
            document["expiresAt"] = record->expiresAt;
            return jsonReply(200, document);
        }
        // A concurrent delete between the lookup and here makes this false, answered as 404.
        if (!storage_.deleteTransfer(id, presented)) {
            return errorReply(404, kNoTransfer);
        }
        return noContent();
    }();
    reply.logSubject = shortId(id);
    return reply;
}

// The rows file is read and signed again on every request, so issuedAt is the current time of each
// answer.
Reply Service::directory() {
    // Both a rows file and a signing seed are needed; without either one the route answers 404.
    if (options_.directoryRowsFile.empty() || !options_.directorySeed) {
        return errorReply(404, "No relying-party directory is published");
    }
    const Json rows = parseJson(readWholeFile(options_.directoryRowsFile));
    if (!rows.is_array()) {
        throw StateError("The directory rows file must hold a JSON array");
    }
    const Json issuedAt = now_();
    // The signature covers the canonical payload built from issuedAt and the rows, wrapped by
    // directorySignedMessage; the reply carries that same issuedAt and the rows as read.
    const std::string canonical = directoryCanonicalPayload(issuedAt, rows);
    const Bytes signature = ed25519Sign(*options_.directorySeed, directorySignedMessage(canonical));
    Json document = Json::object();
    document["algorithm"] = "Ed25519";
    document["issuedAt"] = issuedAt;
    document["parties"] = rows;
    // Base64url without padding, unlike the standard base64 used for blobs.
    document["signature"] = toBase64UrlUnpadded(signature);
    return jsonReply(200, document);
}

// Serves one file from downloadsDir, whole or as one byte range; HEAD gets the same status and
// headers without a body.
Reply Service::download(const Request& request, std::string_view name) {
    if (options_.downloadsDir.empty() || !isFileName(name)) {
        return errorReply(404, "Not found");
    }
    const std::string path = options_.downloadsDir + "/" + std::string(name);
    // The shared_ptr lets the reply keep the descriptor open while it streams; an early return
    // closes it through OpenFile's destructor.
    auto file = std::make_shared<OpenFile>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be streamed; directories and
    // other non-regular files give the same 404 as missing ones.
    if (file->fd < 0 || ::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return errorReply(404, "Not found");
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const ByteRange range = parseRange(request.header("Range"), size);
    Reply reply;
    reply.headOnly = request.method == "HEAD";
    reply.headers.emplace_back(
        "Content-Type", name == "version.json" ? "application/json" : "application/octet-stream");
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Kind::unsatisfiable) {
        Reply refused = errorReply(416, "Range not satisfiable");
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refused;
    }
    if (range.kind == ByteRange::Kind::part) {
        reply.status = 206;
        // The end is inclusive: first 100, length 50 of a 1000-byte file gives "bytes
        // 100-149/1000".
        reply.headers.emplace_back("Content-Range",
                                   "bytes " + std::to_string(range.first) + "-" +
                                       std::to_string(range.first + range.length - 1) + "/" +
                                       std::to_string(size));
        reply.file = Reply::FileSlice{std::move(file), range.first, range.length};
    } else {
        // Without a partial range the whole file goes out with status 200.
        reply.file = Reply::FileSlice{std::move(file), 0, size};
    }
    return reply;
}

}  // namespace corvane::server
