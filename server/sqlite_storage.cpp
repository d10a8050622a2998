/*
 * Implements Storage on one SQLite connection serialized by a mutex. Each method locks, prepares a
 * Statement with its values bound, steps it, and reads columns or the change count. Conditional
 * writes put revision and token hash in their WHERE clause, so check and write are a single
 * statement and success means exactly one changed row. Opening sets a 10-second busy wait, WAL and
 * full sync, then creates any missing tables; every SQLite failure is thrown as StateError
 * carrying SQLite's message.
 */
#include "sqlite_storage.h"

#include <sqlite3.h>

#include <variant>
#include <vector>

#include "core/error.h"

namespace corvane::server {

namespace {

// IF NOT EXISTS makes running the schema on every open harmless. transfers_expiry serves purge's
// expiry scan, and the (key, window_start) primary key is the conflict target for countRequest's
// upsert.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS backups (
  vault_id TEXT PRIMARY KEY,
  token_hash BLOB NOT NULL,
  blob BLOB NOT NULL,
  revision INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS transfers (
  transfer_id TEXT PRIMARY KEY,
  token_hash BLOB NOT NULL,
  blob BLOB NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS transfers_expiry ON transfers (expires_at);
CREATE TABLE IF NOT EXISTS rate_windows (
  key TEXT NOT NULL,
  window_start INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (key, window_start));
)";

using Value = std::variant<std::int64_t, std::string, const Bytes*>;

// Appends the connection's SQLite message; a null connection gives "no database".
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw StateError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

// One prepared statement with its values bound; finalized when it goes.
class SqliteStorage::Statement {
  public:
    // Binds the values in order to placeholders 1, 2 and so on; text and blobs are bound
    // SQLITE_TRANSIENT, so SQLite copies them and the bound objects need only live through this
    // constructor.
    Statement(sqlite3* db, const char* sql, std::initializer_list<Value> values) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            fail(db, "SQLite prepare failed");
        }
        int index = 1;
        for (const Value& value : values) {
            int rc = SQLITE_OK;
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                rc = sqlite3_bind_int64(statement_, index, *number);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                rc = sqlite3_bind_text(statement_, index, text->data(),
                                       static_cast<int>(text->size()), SQLITE_TRANSIENT);
            } else {
                const Bytes* bytes = std::get<const Bytes*>(value);
                // An empty blob is still a value, not NULL.
                static const std::uint8_t kNone = 0;
                // sqlite3_bind_blob with a null pointer binds NULL, which the NOT NULL blob
                // columns would reject, so an empty Bytes points at a dummy byte with length 0.
                rc = sqlite3_bind_blob(statement_, index, bytes->empty() ? &kNone : bytes->data(),
                                       static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK) {
                fail(db, "SQLite bind failed");
            }
            ++index;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True while a row is available.
    bool step() {
        // SQLITE_BUSY after the busy time-out, like any other error, is thrown rather than
        // returned.
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            fail(db_, "SQLite statement failed");
        }
        return false;
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    Bytes blob(int column) {
        const auto* data =
            static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        // SQLite gives a null pointer for a zero-length blob, which becomes an empty Bytes here.
        return data ? Bytes(data, data + size) : Bytes{};
    }
    // Rows the last statement changed.
    int changes() const { return sqlite3_changes(db_); }

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

SqliteStorage::SqliteStorage(const std::string& path) {
    // SQLITE_OPEN_NOMUTEX leaves the connection without SQLite's own locking, so mutex_ is what
    // keeps threads from using it at once.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can still allocate a handle, which is closed here; without a handle the
        // failure is reported as out of memory.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StateError("Cannot open the database " + path + ": " + message);
    }
    // A statement waits up to 10000 ms for another process's lock before it fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    char* error = nullptr;
    // WAL lets readers run while one writer commits; synchronous=FULL syncs each commit before it
    // returns.
    const std::string setup =
        std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;") + kSchema;
    if (sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StateError("Cannot set up the database " + path + ": " + message);
    }
}

SqliteStorage::~SqliteStorage() {
    sqlite3_close(db_);
}

// Columns are selected in the order BackupRecord declares its fields.
std::optional<BackupRecord> SqliteStorage::findBackup(const std::string& vaultId) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "SELECT token_hash, blob, revision, created_at, updated_at FROM backups "
                "WHERE vault_id = ?",
                {vaultId});
    if (!s.step()) {
        return std::nullopt;
    }
    return BackupRecord{s.blob(0), s.blob(1), s.integer(2), s.integer(3), s.integer(4)};
}

// ON CONFLICT DO NOTHING turns an existing vault into zero changed rows, and so false, instead of
// an error.
bool SqliteStorage::createBackup(const std::string& vaultId, const BackupRecord& record) {
    std::lock_guard lock(mutex_);
    Statement s(
        db_,
        "INSERT INTO backups (vault_id, token_hash, blob, revision, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (vault_id) DO NOTHING",
        {vaultId, &record.tokenHash, &record.blob, record.revision, record.createdAt,
         record.updatedAt});
    s.step();
    return s.changes() == 1;
}

bool SqliteStorage::updateBackup(const std::string& vaultId, const Bytes& tokenHash,
                                 std::int64_t revision, const Bytes& blob, std::int64_t now) {
    std::lock_guard lock(mutex_);
    // The revision is raised inside SQL: stored 3 with caller 3 becomes 4, while a caller holding
    // 2 or another token hash changes no row.
    Statement s(db_,
                "UPDATE backups SET blob = ?, revision = revision + 1, updated_at = ? "
                "WHERE vault_id = ? AND revision = ? AND token_hash = ?",
                {&blob, now, vaultId, revision, &tokenHash});
    s.step();
    return s.changes() == 1;
}

bool SqliteStorage::rotateBackupToken(const std::string& vaultId, const Bytes& tokenHash,
                                      std::int64_t revision, const Bytes& newTokenHash,
                                      std::int64_t now) {
    std::lock_guard lock(mutex_);
    // Matches rows exactly as updateBackup does; the new hash replaces the old one and the blob
    // stays as it was.
    Statement s(db_,
                "UPDATE backups SET token_hash = ?, revision = revision + 1, updated_at = ? "
                "WHERE vault_id = ? AND revision = ? AND token_hash = ?",
                {&newTokenHash, now, vaultId, revision, &tokenHash});
    s.step();
    return s.changes() == 1;
}

bool SqliteStorage::deleteBackup(const std::string& vaultId, const Bytes& tokenHash,
                                 std::int64_t revision) {
    std::lock_guard lock(mutex_);
    // Deletes only while both the revision and the token hash still match.
    Statement s(db_, "DELETE FROM backups WHERE vault_id = ? AND revision = ? AND token_hash = ?",
                {vaultId, revision, &tokenHash});
    s.step();
    return s.changes() == 1;
}

std::optional<TransferRecord> SqliteStorage::findTransfer(const std::string& transferId) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT token_hash, blob, expires_at FROM transfers WHERE transfer_id = ?",
                {transferId});
    if (!s.step()) {
        return std::nullopt;
    }
    return TransferRecord{s.blob(0), s.blob(1), s.integer(2)};
}

bool SqliteStorage::putTransfer(const std::string& transferId, const TransferRecord& record,
                                std::int64_t now) {
    std::lock_guard lock(mutex_);
    // On a taken id the update runs only when the stored hash equals the new one or the stored
    // expiry is at or before now; otherwise no row changes and the call returns false. A fresh id
    // is a plain insert.
    Statement s(db_,
                "INSERT INTO transfers (transfer_id, token_hash, blob, expires_at) "
                "VALUES (?, ?, ?, ?) ON CONFLICT (transfer_id) DO UPDATE SET "
                "token_hash = excluded.token_hash, blob = excluded.blob, "
                "expires_at = excluded.expires_at "
                "WHERE transfers.token_hash = excluded.token_hash OR transfers.expires_at <= ?",
                {transferId, &record.tokenHash, &record.blob, record.expiresAt, now});
    s.step();
    return s.changes() == 1;
}

bool SqliteStorage::deleteTransfer(const std::string& transferId, const Bytes& tokenHash) {
    std::lock_guard lock(mutex_);
    // A wrong hash matches no row and returns false, the same as an unknown id.
    Statement s(db_, "DELETE FROM transfers WHERE transfer_id = ? AND token_hash = ?",
                {transferId, &tokenHash});
    s.step();
    return s.changes() == 1;
}

void SqliteStorage::purge(std::int64_t now, std::int64_t windowsBefore) {
    std::lock_guard lock(mutex_);
    // Each temporary Statement runs and is finalized at the end of its own line; the two deletes
    // are separate statements under one lock.
    Statement(db_, "DELETE FROM transfers WHERE expires_at <= ?", {now}).step();
    Statement(db_, "DELETE FROM rate_windows WHERE window_start < ?", {windowsBefore}).step();
}

std::int64_t SqliteStorage::countRequest(const std::string& key, std::int64_t windowStart) {
    std::lock_guard lock(mutex_);
    // The upsert starts the window at 1 or adds one, and RETURNING yields the new count from the
    // same statement, e.g. the third request in a window returns 3.
    Statement s(db_,
                "INSERT INTO rate_windows (key, window_start, count) VALUES (?, ?, 1) "
                "ON CONFLICT (key, window_start) DO UPDATE SET count = count + 1 "
                "RETURNING count",
                {key, windowStart});
    if (!s.step()) {
        fail(db_, "SQLite rate count failed");
    }
    const std::int64_t count = s.integer(0);
    // Steps on to SQLITE_DONE so the statement completes before it is finalized.
    while (s.step()) {
    }
    return count;
}

}  // namespace corvane::server
