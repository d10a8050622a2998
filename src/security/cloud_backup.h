#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/error.h"
#include "net/http_client.h"
#include "security/backup.h"
#include "security/secure_store.h"

namespace corvane {

// The stored copy's revision is no longer the one the request named: someone else changed the
// backup. The text form is the message alone.
class BackupConflictException : public CorvaneError {
  public:
    BackupConflictException()
        : CorvaneError(ErrorKind::backupConflict,
                       "The cloud backup changed. Refresh it before trying again.") {}
};

// One backup as the service returned it. An immutable value.
struct BackupEnvelope {
    Bytes blob;                        // the sealed export file, decoded from Base64
    std::int64_t revision = 0;         // the service's revision, sent back in "If-Match"
    std::optional<Instant> createdAt;  // when the copy was first stored, if said and parsed

    friend bool operator==(const BackupEnvelope&, const BackupEnvelope&) = default;
};

// The client of the service's backup resource. Holds one HTTP client, closed with the API; the
// backup screen makes one per visit. Every call takes the vault id and the token from the
// credentials it is given; none retries, none sets a time-out of its own.
class CorvaneBackupHttpApi {
  public:
    // https, the deployment's service host and "/api/corvane/backups".
    static std::string defaultEndpoint();

    // An API on `http` at `endpoint`.
    explicit CorvaneBackupHttpApi(std::unique_ptr<HttpClient> http,
                                  std::string endpoint = defaultEndpoint());
    ~CorvaneBackupHttpApi();
    CorvaneBackupHttpApi(const CorvaneBackupHttpApi&) = delete;
    CorvaneBackupHttpApi& operator=(const CorvaneBackupHttpApi&) = delete;

    // The URL every call but the rotation goes to.
    const std::string& endpoint() const { return endpoint_; }

    // PUT of the sealed bytes: "If-Match" "*" without a revision (create only), else the quoted
    // revision. The stored copy as the service answers it.
    QCoro::Task<BackupEnvelope> upload(BackupCredentials credentials, Bytes encrypted,
                                       std::optional<std::int64_t> revision);
    // GET of the stored copy; none when the service answers 404.
    QCoro::Task<std::optional<BackupEnvelope>> download(BackupCredentials credentials);
    // DELETE of the stored copy at `revision`.
    QCoro::Task<> deleteBackup(BackupCredentials credentials, std::int64_t revision);
    // POST to the rotate URL: `newToken` replaces the credentials' token on the service. The
    // copy's new revision.
    QCoro::Task<std::int64_t> rotateToken(BackupCredentials credentials, std::string newToken,
                                          std::int64_t revision);

    // The endpoint with one trailing "/" of its path removed and "/rotate-token" appended; query
    // and fragment, if any, stay as they are.
    static std::string rotateUrl(std::string_view endpoint);
    // Success for 2xx; BackupConflictException for 409; otherwise a StateError with the body's
    // JSON "error" text, or "Backup request failed (<status>)".
    static void requireSuccess(const HttpResponse& response);
    // A success body read as an envelope: FormatError "Backup server omitted encrypted data"
    // without a text "encryptedBlob", TypeError for a missing or non-integer "revision" or a
    // "createdAt"/"updatedAt" that is not text; an unparseable date gives no date.
    static BackupEnvelope parseEnvelope(std::string_view jsonText);

  private:
    QCoro::Task<HttpResponse> send(HttpRequest request);

    std::unique_ptr<HttpClient> http_;
    std::string endpoint_;
};

// The backup credentials in the OS secure store, and the pending pair kept while a token is
// being rotated. Stateless: every call goes to the store.
class SecureBackupCredentialStore {
  public:
    static constexpr const char* kVaultIdKey = "corvane_backup_vault_id_v1";
    static constexpr const char* kTokenKey = "corvane_backup_token_v1";
    static constexpr const char* kPendingVaultIdKey = "corvane_backup_pending_vault_id_v1";
    static constexpr const char* kPendingTokenKey = "corvane_backup_pending_token_v1";

    explicit SecureBackupCredentialStore(std::shared_ptr<SecureStore> store);

    // The current credentials, read in one call; none unless both keys are present.
    QCoro::Task<std::optional<BackupCredentials>> read();
    // Stores the vault id, then the token, as the current credentials.
    QCoro::Task<> write(BackupCredentials credentials);
    // Deletes the current vault id, then the current token, then the pending pair.
    QCoro::Task<> clear();
    // Stores the pair being rotated to, vault id first.
    QCoro::Task<> writePendingRotation(BackupCredentials credentials);
    // The pending pair; none unless both keys are present.
    QCoro::Task<std::optional<BackupCredentials>> readPendingRotation();
    // Deletes the pending vault id, then the pending token.
    QCoro::Task<> clearPendingRotation();

  private:
    QCoro::Task<std::optional<BackupCredentials>> readPair(std::string vaultIdKey,
                                                           std::string tokenKey);

    std::shared_ptr<SecureStore> store_;
};

// Credentials and the backup stored under them, as far as each is known.
struct CloudBackupState {
    std::optional<BackupCredentials> credentials;  // none: no kit on this device
    std::optional<BackupEnvelope> backup;          // none: no copy on the service
};

// Replaces the token of `current` on the service, crash-safely: the new pair is stored as
// pending before the service hears of it, becomes current once the service accepted it, and the
// pending pair goes last. The new credentials and `backup` at its new revision.
QCoro::Task<CloudBackupState> rotateBackupToken(CorvaneBackupHttpApi& api,
                                                SecureBackupCredentialStore& store,
                                                BackupCredentials current, BackupEnvelope backup);

// What the backup screen shows when it opens: the stored credentials and the copy under them.
// A rotation that an earlier run left pending is finished first: promoted when the service
// already knows the new token, sent again when the copy is still under the old one, and left
// pending when neither finds a copy. Any failure status other than a download's 404 aborts.
QCoro::Task<CloudBackupState> loadCloudBackup(CorvaneBackupHttpApi& api,
                                              SecureBackupCredentialStore& store);

}  // namespace corvane
