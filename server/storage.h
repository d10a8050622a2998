#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/bytes.h"

namespace corvane::server {

// One stored backup copy. The token is kept only as its SHA-256.
struct BackupRecord {
    Bytes tokenHash;         // SHA-256 of the bearer token
    Bytes blob;              // the sealed export file, as received
    std::int64_t revision;   // 1 for the first copy, one more per change
    std::int64_t createdAt;  // Unix seconds of the first upload
    std::int64_t updatedAt;  // Unix seconds of the last change
};

// One parked device-link transfer. The token is kept only as its SHA-256.
struct TransferRecord {
    Bytes tokenHash;         // SHA-256 of the bearer token
    Bytes blob;              // the sealed snapshot, as received
    std::int64_t expiresAt;  // Unix seconds from which it is gone
};

// Everything the service keeps. All state lives here, so any number of server processes can share
// one database. Every operation is atomic on its own; the conditional ones change a row only when
// it still has the revision (and token hash) the caller read.
class Storage {
  public:
    virtual ~Storage() = default;

    // The backup copy of a vault, if any.
    virtual std::optional<BackupRecord> findBackup(const std::string& vaultId) = 0;
    // Stores a first copy at revision 1; false when the vault already has one.
    virtual bool createBackup(const std::string& vaultId, const BackupRecord& record) = 0;
    // Replaces the blob of a copy that still has `revision` and `tokenHash`, raising the revision
    // by one; false when the copy changed or is gone.
    virtual bool updateBackup(const std::string& vaultId, const Bytes& tokenHash,
                              std::int64_t revision, const Bytes& blob, std::int64_t now) = 0;
    // Replaces the token hash of a copy that still has `revision` and `tokenHash`, raising the
    // revision by one; false when the copy changed or is gone.
    virtual bool rotateBackupToken(const std::string& vaultId, const Bytes& tokenHash,
                                   std::int64_t revision, const Bytes& newTokenHash,
                                   std::int64_t now) = 0;
    // Deletes a copy that still has `revision` and `tokenHash`; false when it changed or is gone.
    virtual bool deleteBackup(const std::string& vaultId, const Bytes& tokenHash,
                              std::int64_t revision) = 0;

    // The transfer with the id, expired or not.
    virtual std::optional<TransferRecord> findTransfer(const std::string& transferId) = 0;
    // Parks a transfer; replaces one under the same id only when its token hash is the same or
    // it has expired by `now`. False when another live transfer holds the id.
    virtual bool putTransfer(const std::string& transferId, const TransferRecord& record,
                             std::int64_t now) = 0;
    // Deletes the transfer when it has this token hash; false when there was none.
    virtual bool deleteTransfer(const std::string& transferId, const Bytes& tokenHash) = 0;
    // Deletes every transfer that expired by `now` and rate-limit windows older than
    // `windowsBefore`.
    virtual void purge(std::int64_t now, std::int64_t windowsBefore) = 0;

    // Counts one request of `key` in the window starting at `windowStart` and returns the count
    // so far, this one included (shared by every process on the database).
    virtual std::int64_t countRequest(const std::string& key, std::int64_t windowStart) = 0;
};

}  // namespace corvane::server
