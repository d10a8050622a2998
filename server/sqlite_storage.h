#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "storage.h"

struct sqlite3;

namespace corvane::server {

// Storage in one SQLite file in WAL mode, created with its tables on first open. One connection
// serves the process, one statement at a time; other processes on the same file wait for the
// write lock (busy time-out) instead of failing.
class SqliteStorage final : public Storage {
  public:
    // Opens or creates the database file; StateError when it cannot.
    explicit SqliteStorage(const std::string& path);
    ~SqliteStorage() override;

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
    class Statement;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace corvane::server
