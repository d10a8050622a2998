#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "storage.h"

struct pg_conn;

namespace corvane::server {

// Storage in a PostgreSQL database (libpq), for deployments with several server processes:
// every conditional change is one statement whose WHERE names the revision and token hash read,
// so concurrent writers of one row serialise in the database and exactly one of them wins.
// Tables are created on first use. Connections are pooled per process, one per concurrent call.
class PostgresStorage final : public Storage {
  public:
    // Connects with the libpq connection text; StateError when the database cannot be reached.
    explicit PostgresStorage(std::string conninfo);
    ~PostgresStorage() override;

    std::optional<BackupRecord> findBackup(const std::string& vaultId) override;
    bool createBackup(const std::string& vaultId, const BackupRecord& record) override;
    bool updateBackup(const std::string& vaultId, const Bytes& tokenHash, std::int64_t revision,
                      const Bytes& blob, std::int64_t now) override;
    bool rotateBackupToken(const std::string& vaultId, const Bytes& tokenHash,
                           std::int64_t revision, const Bytes& newTokenHash,
                           std::int64_t now) override;
    bool deleteBackup(const std::string& vaultId, const Bytes& tokenHash,
                      std::int64_t revision) override;
    std::optional<TransferRecord> findTransfer(const std::string& transferId) override;
    bool putTransfer(const std::string& transferId, const TransferRecord& record,
                     std::int64_t now) override;
    bool deleteTransfer(const std::string& transferId, const Bytes& tokenHash) override;
    void purge(std::int64_t now, std::int64_t windowsBefore) override;
    std::int64_t countRequest(const std::string& key, std::int64_t windowStart) override;

  private:
    class Lease;
    pg_conn* acquire();
    void release(pg_conn* connection);

    std::string conninfo_;
    std::mutex mutex_;
    std::vector<pg_conn*> idle_;
};

}  // namespace corvane::server
