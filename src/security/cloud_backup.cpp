/*
 * Talks to the backup service over HTTP and keeps the credential pair, with a second pair for a
 * pending token rotation, in a secure store. CorvaneBackupHttpApi builds each request with the
 * common headers, sends it through the HttpClient it owns, turns the status into success, a
 * conflict or an error, and reads answers as envelopes holding the decoded blob, the revision and
 * the creation time. Revisions travel in If-Match, so each write names the copy it replaces.
 * rotateBackupToken stores the new token as pending before asking the service, and loadCloudBackup
 * completes a rotation left pending.
 */
#include "security/cloud_backup.h"

#include <map>
#include <vector>

#include <QDateTime>
#include <QString>

#include "core/json.h"
#include "deployment/deployment_settings.h"
#include "security/base64.h"

namespace corvane {
namespace {

// An ISO-8601 date-time read leniently (date only, a space for the "T", any fraction, with or
// without a zone); none for anything else.
std::optional<Instant> parseDateTime(const std::string& text) {
    const QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return Instant(std::chrono::milliseconds(parsed.toMSecsSinceEpoch()));
}

// The headers every call sends, in their order. "If-Match" is "*" for a create, the quoted
// revision when one is given, and absent otherwise.
std::vector<HttpHeader> commonHeaders(const BackupCredentials& credentials, bool create,
                                      std::optional<std::int64_t> revision) {
    // Every call identifies itself by the bearer token and the vault id; upload passes create as
    // the absence of a revision, so a first upload sends If-Match "*" and a revision of 7 sends
    // the quoted "\"7\"", while download sends no If-Match at all.
    std::vector<HttpHeader> headers = {{"Authorization", "Bearer " + credentials.token},
                                       {"X-Corvane-Vault-Id", credentials.vaultId},
                                       {"Cache-Control", "no-store"}};
    if (create) {
        headers.emplace_back("If-Match", "*");
    } else if (revision) {
        headers.emplace_back("If-Match", "\"" + std::to_string(*revision) + "\"");
    }
    return headers;
}

// The member's text; empty when absent or null; a TypeError for any other value.
std::string optionalText(const std::vector<JsonMember>& members, const char* key) {
    const JsonMember* member = findMember(members, key);
    // A member counts as text only when it was read as a string; a JSON null or a missing member
    // both give the empty string, and a number or object throws.
    if (member == nullptr || (!member->text && member->value.is_null())) {
        return {};
    }
    if (!member->text) {
        throwNotString(key);
    }
    return std::string(*member->text);
}

HttpRequest jsonRequest(std::string method, std::string url, std::vector<HttpHeader> headers,
                        std::string bodyText) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(bodyText);
    return request;
}

// The upload's body, {"encryptedBlob":"<Base64>"} as the compact JSON writer gives it, written
// once into a buffer of its final size: the blob is megabytes.
std::string uploadBody(ByteView encrypted) {
    constexpr std::string_view kOpening = R"({"encryptedBlob":")";
    constexpr std::string_view kClosing = R"("})";
    std::string text;
    // Reserves the padded Base64 length up front: 4 encrypted bytes give (4 + 2) / 3 * 4 = 8
    // characters, so appendBase64 grows the string within the reserved room.
    text.reserve(kOpening.size() + (encrypted.size() + 2) / 3 * 4 + kClosing.size());
    text.append(kOpening);
    appendBase64(text, encrypted);
    text.append(kClosing);
    return text;
}

}  // namespace

std::string CorvaneBackupHttpApi::defaultEndpoint() {
    return "https://" + std::string(deployment::kServiceHost) + "/api/corvane/backups";
}

CorvaneBackupHttpApi::CorvaneBackupHttpApi(std::unique_ptr<HttpClient> http, std::string endpoint)
    : http_(std::move(http)), endpoint_(std::move(endpoint)) {}

CorvaneBackupHttpApi::~CorvaneBackupHttpApi() {
    // Closes the client on destruction; http_ may be empty when none was given, and send then
    // refuses with StateError.
    if (http_) {
        http_->close();
    }
}

std::string CorvaneBackupHttpApi::rotateUrl(std::string_view endpoint) {
    // The path runs from the first "/" after the authority to the query or fragment.
    const std::size_t scheme = endpoint.find("://");
    const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    std::size_t pathEnd = endpoint.find_first_of("?#", authority);
    if (pathEnd == std::string_view::npos) {
        pathEnd = endpoint.size();
    }
    const std::size_t pathStart = std::min(endpoint.find('/', authority), pathEnd);
    std::size_t keep = pathEnd;
    if (keep > pathStart && endpoint[keep - 1] == '/') {
        --keep;
    }
    std::string url(endpoint.substr(0, keep));
    url += "/rotate-token";
    url += endpoint.substr(pathEnd);
    return url;
}

void CorvaneBackupHttpApi::requireSuccess(const HttpResponse& response) {
    if (response.status >= 200 && response.status <= 299) {
        return;
    }
    // Status 409 gets its own exception so callers can tell a revision conflict from other
    // failures; any other non-2xx status becomes a StateError with the fallback text "Backup
    // request failed (503)" for a 503.
    if (response.status == 409) {
        throw BackupConflictException();
    }
    throw StateError(serviceErrorText(
        response, "Backup request failed (" + std::to_string(response.status) + ")"));
}

BackupEnvelope CorvaneBackupHttpApi::parseEnvelope(std::string_view jsonText) {
    // The members are read in place, so the blob is decoded straight from the answer's text.
    Json storage;
    const std::vector<JsonMember> body = readObjectMembers(jsonText, "Backup response", storage);
    const JsonMember* blob = findMember(body, "encryptedBlob");
    if (blob == nullptr || !blob->text) {
        throw FormatError("Backup server omitted encrypted data");
    }
    BackupEnvelope envelope;
    envelope.blob = fromBase64(*blob->text);
    const JsonMember* revision = findMember(body, "revision");
    // The revision must be a JSON integer and not a string, so "5" in quotes fails while 5 passes.
    if (revision == nullptr || revision->text || !isJsonInteger(revision->value)) {
        throwNotInteger("revision");
    }
    envelope.revision = revision->value.get<std::int64_t>();
    const std::string createdAt = optionalText(body, "createdAt");
    optionalText(body, "updatedAt");  // accepted when text, not used
    // A missing, null or unparseable createdAt leaves the envelope without a creation time rather
    // than failing the answer.
    envelope.createdAt = parseDateTime(createdAt);
    return envelope;
}

QCoro::Task<HttpResponse> CorvaneBackupHttpApi::send(HttpRequest request) {
    if (!http_) {
        throw StateError("Backup client is closed");
    }
    co_return co_await http_->send(std::move(request));
}

QCoro::Task<BackupEnvelope> CorvaneBackupHttpApi::upload(BackupCredentials credentials,
                                                         Bytes encrypted,
                                                         std::optional<std::int64_t> revision) {
    HttpRequest request = jsonRequest(
        "PUT", endpoint_, commonHeaders(credentials, !revision, revision), uploadBody(encrypted));
    // The request body already holds the Base64 form, so the raw bytes are dropped before the
    // await instead of staying alive for the whole round trip.
    encrypted = Bytes();
    request.maxBodyBytes = kBackupResponseCap;
    HttpResponse response = co_await send(std::move(request));
    requireSuccess(response);
    co_return parseEnvelope(responseText(std::move(response)));
}

QCoro::Task<std::optional<BackupEnvelope>> CorvaneBackupHttpApi::download(
    BackupCredentials credentials) {
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    request.headers = commonHeaders(credentials, false, std::nullopt);
    request.maxBodyBytes = kBackupResponseCap;
    HttpResponse response = co_await send(std::move(request));
    // 404 means no backup exists under these credentials and yields an empty result instead of an
    // error.
    if (response.status == 404) {
        co_return std::nullopt;
    }
    requireSuccess(response);
    co_return parseEnvelope(responseText(std::move(response)));
}

QCoro::Task<> CorvaneBackupHttpApi::deleteBackup(BackupCredentials credentials,
                                                 std::int64_t revision) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = endpoint_;
    // Deletion names the revision it expects in If-Match, so the service can refuse a delete of a
    // copy that has changed since.
    request.headers = commonHeaders(credentials, false, revision);
    request.maxBodyBytes = kBackupResponseCap;
    requireSuccess(co_await send(std::move(request)));
}

QCoro::Task<std::int64_t> CorvaneBackupHttpApi::rotateToken(BackupCredentials credentials,
                                                            std::string newToken,
                                                            std::int64_t revision) {
    Json body = Json::object();
    body["newToken"] = std::move(newToken);
    HttpRequest request =
        jsonRequest("POST", rotateUrl(endpoint_), commonHeaders(credentials, false, revision),
                    dumpCompact(body));
    request.maxBodyBytes = kBackupResponseCap;
    const HttpResponse response = co_await send(std::move(request));
    requireSuccess(response);
    // The rotation answer is read with the general JSON parser; only its integer "revision" is
    // used, and it becomes the backup's new revision.
    const Json parsed = parseJson(responseText(response));
    co_return requireInteger(requireObject(parsed, "Backup response"), "revision");
}

SecureBackupCredentialStore::SecureBackupCredentialStore(std::shared_ptr<SecureStore> store)
    : store_(std::move(store)) {}

QCoro::Task<std::optional<BackupCredentials>> SecureBackupCredentialStore::readPair(
    std::string vaultIdKey, std::string tokenKey) {
    std::vector<std::string> keys = {vaultIdKey, tokenKey};
    std::map<std::string, std::string> entries = co_await store_->readEntries(std::move(keys));
    auto vaultId = entries.find(vaultIdKey);
    auto token = entries.find(tokenKey);
    // Both keys must be present for a pair; a store holding only one of them reads as no
    // credentials.
    if (vaultId == entries.end() || token == entries.end()) {
        co_return std::nullopt;
    }
    co_return BackupCredentials{std::move(vaultId->second), std::move(token->second)};
}

QCoro::Task<std::optional<BackupCredentials>> SecureBackupCredentialStore::read() {
    return readPair(kVaultIdKey, kTokenKey);
}

QCoro::Task<> SecureBackupCredentialStore::write(BackupCredentials credentials) {
    // The vault id is written before the token, and both writes are awaited in turn.
    co_await store_->write(kVaultIdKey, std::move(credentials.vaultId));
    co_await store_->write(kTokenKey, std::move(credentials.token));
}

QCoro::Task<> SecureBackupCredentialStore::clear() {
    co_await store_->remove(kVaultIdKey);
    co_await store_->remove(kTokenKey);
    // Clearing also drops any pending rotation so that no stale pair survives the credentials it
    // belonged to.
    co_await clearPendingRotation();
}

QCoro::Task<> SecureBackupCredentialStore::writePendingRotation(BackupCredentials credentials) {
    co_await store_->write(kPendingVaultIdKey, std::move(credentials.vaultId));
    co_await store_->write(kPendingTokenKey, std::move(credentials.token));
}

QCoro::Task<std::optional<BackupCredentials>> SecureBackupCredentialStore::readPendingRotation() {
    return readPair(kPendingVaultIdKey, kPendingTokenKey);
}

QCoro::Task<> SecureBackupCredentialStore::clearPendingRotation() {
    co_await store_->remove(kPendingVaultIdKey);
    co_await store_->remove(kPendingTokenKey);
}

QCoro::Task<CloudBackupState> rotateBackupToken(CorvaneBackupHttpApi& api,
                                                SecureBackupCredentialStore& store,
                                                BackupCredentials current, BackupEnvelope backup) {
    // The rotation keeps the vault id and changes only the token.
    const BackupCredentials next{current.vaultId, generateBackupToken()};
    // The pending pair is stored before the service is asked, so if the process stops after the
    // service accepts the new token, loadCloudBackup still finds that token and can adopt it.
    co_await store.writePendingRotation(next);
    backup.revision = co_await api.rotateToken(current, next.token, backup.revision);
    // Only after the service has accepted does the new pair replace the stored one, and the
    // pending entry is removed last.
    co_await store.write(next);
    co_await store.clearPendingRotation();
    co_return CloudBackupState{next, std::move(backup)};
}

QCoro::Task<CloudBackupState> loadCloudBackup(CorvaneBackupHttpApi& api,
                                              SecureBackupCredentialStore& store) {
    CloudBackupState state;
    state.credentials = co_await store.read();
    // With no stored pair there is nothing to download, and the state carries neither credentials
    // nor backup.
    if (!state.credentials) {
        co_return state;
    }
    bool downloaded = false;
    const auto pending = co_await store.readPendingRotation();
    // A pending pair for another vault is left from credentials replaced since: not ours.
    if (pending && pending->vaultId == state.credentials->vaultId) {
        // A copy under the new token means the service accepted the rotation already.
        std::optional<BackupEnvelope> found = co_await api.download(*pending);
        // No copy answers to the pending token, so the current pair is tried; downloaded marks
        // that the current pair's answer is known, so the fetch further down is not repeated.
        if (!found) {
            found = co_await api.download(*state.credentials);
            downloaded = true;
            if (found) {
                // The copy still answers to the current token: the interrupted rotation is redone
                // with the pending token and the revision just read, and the envelope takes the
                // revision the service returns.
                found->revision =
                    co_await api.rotateToken(*state.credentials, pending->token, found->revision);
            }
        }
        // Either route leaves the service on the pending token, so it becomes the stored pair, the
        // pending entry is removed, and the state reports the pending pair with the found copy.
        if (found) {
            co_await store.write(*pending);
            co_await store.clearPendingRotation();
            state.credentials = *pending;
            state.backup = std::move(found);
            co_return state;
        }
    }
    // Reached with no pending pair, with one for another vault, or when neither token found a
    // copy; in that last case the current pair's empty answer is kept, so the state has
    // credentials but no backup and the pending pair stays stored.
    if (!downloaded) {
        state.backup = co_await api.download(*state.credentials);
    }
    co_return state;
}

}  // namespace corvane
