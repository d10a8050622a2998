/*
 * Keeps vault backups, relay transfers and per-window request counters in three PostgreSQL tables
 * through libpq. Every public method borrows a pooled connection through a Lease, runs
 * parameterised statements with run, and decodes binary results with integerAt and bytesAt.
 * Conditional writes report success through changedOne. The mutex guards only the idle list, so
 * statements on different leases run concurrently.
 */
#include "postgres_storage.h"

#include <libpq-fe.h>

#include <memory>
#include <variant>

#include "core/error.h"

namespace corvane::server {

namespace {

// The advisory lock around the CREATE statements makes concurrent server processes set up the
// tables one at a time, so two first starts do not race on the IF NOT EXISTS checks.
constexpr const char* kSchema = R"(
SET client_min_messages = warning;
SELECT pg_advisory_lock(727170);
CREATE TABLE IF NOT EXISTS backups (
  vault_id TEXT PRIMARY KEY,
  token_hash BYTEA NOT NULL,
  blob BYTEA NOT NULL,
  revision BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS transfers (
  transfer_id TEXT PRIMARY KEY,
  token_hash BYTEA NOT NULL,
  blob BYTEA NOT NULL,
  expires_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS transfers_expiry ON transfers (expires_at);
CREATE TABLE IF NOT EXISTS rate_windows (
  key TEXT NOT NULL,
  window_start BIGINT NOT NULL,
  count BIGINT NOT NULL,
  PRIMARY KEY (key, window_start));
SELECT pg_advisory_unlock(727170);
)";

// Lets Result own a PGresult so it is cleared on every return and throw path.
struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// A statement parameter: text (numbers go as their decimal text) or raw bytes.
using Param = std::variant<std::string, std::int64_t, const Bytes*>;

// Runs one statement with binary results; StateError when it fails.
Result run(PGconn* connection, const char* sql, std::initializer_list<Param> params) {
    // texts is reserved to the parameter count before any push_back, so it never reallocates and
    // the c_str pointers kept in values stay valid until PQexecParams reads them.
    std::vector<std::string> texts;
    texts.reserve(params.size());
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param& param : params) {
        // Bytes go in binary format (1) with their exact length; strings and numbers go as text
        // (format 0), and the server infers every parameter type because paramTypes is nullptr.
        if (const auto* bytes = std::get_if<const Bytes*>(&param)) {
            // An empty byte string is still a value, not NULL.
            static const char kNone = 0;
            // libpq reads a null value pointer as SQL NULL, and an empty vector's data pointer may
            // be null, so an empty blob points at a static byte with length 0.
            values.push_back((*bytes)->empty() ? &kNone
                                               : reinterpret_cast<const char*>((*bytes)->data()));
            lengths.push_back(static_cast<int>((*bytes)->size()));
            formats.push_back(1);
            continue;
        }
        if (const auto* number = std::get_if<std::int64_t>(&param)) {
            texts.push_back(std::to_string(*number));
        } else {
            texts.push_back(std::get<std::string>(param));
        }
        values.push_back(texts.back().c_str());
        lengths.push_back(static_cast<int>(texts.back().size()));
        formats.push_back(0);
    }
    // The final argument 1 asks for every result column in binary form, which is what integerAt
    // and bytesAt decode.
    Result result(PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr,
                               values.data(), lengths.data(), formats.data(), 1));
    // A null result is treated as a fatal error, so run returns only results with a success
    // status.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw StateError(std::string("PostgreSQL statement failed: ") + PQerrorMessage(connection));
    }
    return result;
}

// Decodes a BIGINT column of a binary result as eight big-endian bytes; for example 00 00 00 00 00
// 00 01 2C gives 300. It suits only 8-byte integer columns.
std::int64_t integerAt(const PGresult* result, int row, int column) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, row, column));
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | data[i];
    }
    return static_cast<std::int64_t>(value);
}

Bytes bytesAt(const PGresult* result, int row, int column) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, row, column));
    return Bytes(data, data + PQgetlength(result, row, column));
}

// PQcmdTuples gives the affected row count as text, so "1" means the write matched; "0" covers a
// wrong revision, a wrong token hash, a missing row or an ON CONFLICT that did nothing.
bool changedOne(const PGresult* result) {
    return std::string_view(PQcmdTuples(const_cast<PGresult*>(result))) == "1";
}

}  // namespace

// A pooled connection for the length of one call.
class PostgresStorage::Lease {
  public:
    // The destructor hands the connection back even when a statement throws; copying is deleted so
    // one connection is never released twice.
    explicit Lease(PostgresStorage& owner) : owner_(owner), connection_(owner.acquire()) {}
    ~Lease() { owner_.release(connection_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return connection_; }

  private:
    PostgresStorage& owner_;
    PGconn* connection_;
};

// Uses PQexec because the schema text holds several statements, which PQexecParams refuses; on
// failure the lease still returns the connection to the pool before StateError propagates.
PostgresStorage::PostgresStorage(std::string conninfo) : conninfo_(std::move(conninfo)) {
    Lease lease(*this);
    Result result(PQexec(lease.get(), kSchema));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw StateError(std::string("Cannot set up the PostgreSQL tables: ") +
                         PQerrorMessage(lease.get()));
    }
}

// Closes only idle connections, so every Lease must have ended before the storage is destroyed.
PostgresStorage::~PostgresStorage() {
    for (PGconn* connection : idle_) {
        PQfinish(connection);
    }
}

// Reuses the most recently released connection, resetting it if it broke meanwhile; otherwise
// connects outside the lock, so a slow connect does not hold up other callers.
PGconn* PostgresStorage::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            PGconn* connection = idle_.back();
            idle_.pop_back();
            if (PQstatus(connection) != CONNECTION_OK) {
                PQreset(connection);
            }
            return connection;
        }
    }
    PGconn* connection = PQconnectdb(conninfo_.c_str());
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        const std::string message =
            connection ? PQerrorMessage(connection) : std::string("out of memory");
        PQfinish(connection);
        throw StateError("Cannot connect to PostgreSQL: " + message);
    }
    return connection;
}

// Puts the connection back unchecked; acquire checks its status when it is next reused.
void PostgresStorage::release(PGconn* connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(connection);
}

std::optional<BackupRecord> PostgresStorage::findBackup(const std::string& vaultId) {
    Lease lease(*this);
    const Result result = run(lease.get(),
                              "SELECT token_hash, blob, revision, created_at, updated_at "
                              "FROM backups WHERE vault_id = $1",
                              {vaultId});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    const PGresult* r = result.get();
    return BackupRecord{bytesAt(r, 0, 0), bytesAt(r, 0, 1), integerAt(r, 0, 2), integerAt(r, 0, 3),
                        integerAt(r, 0, 4)};
}

bool PostgresStorage::createBackup(const std::string& vaultId, const BackupRecord& record) {
    Lease lease(*this);
    // ON CONFLICT DO NOTHING turns an existing vault id into zero affected rows, so a second
    // create of one id returns false rather than throwing.
    return changedOne(run(lease.get(),
                          "INSERT INTO backups (vault_id, token_hash, blob, revision, "
                          "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6) "
                          "ON CONFLICT (vault_id) DO NOTHING",
                          {vaultId, &record.tokenHash, &record.blob, record.revision,
                           record.createdAt, record.updatedAt})
                          .get());
}

bool PostgresStorage::updateBackup(const std::string& vaultId, const Bytes& tokenHash,
                                   std::int64_t revision, const Bytes& blob, std::int64_t now) {
    Lease lease(*this);
    // The row changes only when both revision and token hash match what the caller read. Example:
    // with the row at revision 4, two writers passing 4 race; the first moves it to 5 and gets
    // true, the second matches no row and gets false.
    return changedOne(run(lease.get(),
                          "UPDATE backups SET blob = $1, revision = revision + 1, updated_at = $2 "
                          "WHERE vault_id = $3 AND revision = $4 AND token_hash = $5",
                          {&blob, now, vaultId, revision, &tokenHash})
                          .get());
}

bool PostgresStorage::rotateBackupToken(const std::string& vaultId, const Bytes& tokenHash,
                                        std::int64_t revision, const Bytes& newTokenHash,
                                        std::int64_t now) {
    Lease lease(*this);
    // Same revision and token check as updateBackup, but replaces the token hash and keeps the
    // blob; the revision still rises, so a concurrent update based on the old revision fails.
    return changedOne(
        run(lease.get(),
            "UPDATE backups SET token_hash = $1, revision = revision + 1, updated_at = $2 "
            "WHERE vault_id = $3 AND revision = $4 AND token_hash = $5",
            {&newTokenHash, now, vaultId, revision, &tokenHash})
            .get());
}

bool PostgresStorage::deleteBackup(const std::string& vaultId, const Bytes& tokenHash,
                                   std::int64_t revision) {
    Lease lease(*this);
    // Deletes only the exact revision with the matching token hash, so a delete based on a stale
    // read returns false.
    return changedOne(
        run(lease.get(),
            "DELETE FROM backups WHERE vault_id = $1 AND revision = $2 AND token_hash = $3",
            {vaultId, revision, &tokenHash})
            .get());
}

std::optional<TransferRecord> PostgresStorage::findTransfer(const std::string& transferId) {
    Lease lease(*this);
    const Result result = run(
        lease.get(), "SELECT token_hash, blob, expires_at FROM transfers WHERE transfer_id = $1",
        {transferId});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    const PGresult* r = result.get();
    return TransferRecord{bytesAt(r, 0, 0), bytesAt(r, 0, 1), integerAt(r, 0, 2)};
}

bool PostgresStorage::putTransfer(const std::string& transferId, const TransferRecord& record,
                                  std::int64_t now) {
    Lease lease(*this);
    // Overwrites an existing transfer only when its token hash equals the new one or it expired at
    // or before now; otherwise the update is skipped and the result is false. Example: an entry
    // with another token expiring at 100 is replaced when now is 100 but kept when now is 99.
    return changedOne(run(lease.get(),
                          "INSERT INTO transfers (transfer_id, token_hash, blob, expires_at) "
                          "VALUES ($1, $2, $3, $4) ON CONFLICT (transfer_id) DO UPDATE SET "
                          "token_hash = EXCLUDED.token_hash, blob = EXCLUDED.blob, "
                          "expires_at = EXCLUDED.expires_at "
                          "WHERE transfers.token_hash = EXCLUDED.token_hash "
                          "OR transfers.expires_at <= $5",
                          {transferId, &record.tokenHash, &record.blob, record.expiresAt, now})
                          .get());
}

bool PostgresStorage::deleteTransfer(const std::string& transferId, const Bytes& tokenHash) {
    Lease lease(*this);
    return changedOne(run(lease.get(),
                          "DELETE FROM transfers WHERE transfer_id = $1 AND token_hash = $2",
                          {transferId, &tokenHash})
                          .get());
}

void PostgresStorage::purge(std::int64_t now, std::int64_t windowsBefore) {
    Lease lease(*this);
    // Transfers expired at or before now go, rate windows only when they started strictly before
    // windowsBefore; the two deletes run as separate statements.
    run(lease.get(), "DELETE FROM transfers WHERE expires_at <= $1", {now});
    run(lease.get(), "DELETE FROM rate_windows WHERE window_start < $1", {windowsBefore});
}

std::int64_t PostgresStorage::countRequest(const std::string& key, std::int64_t windowStart) {
    Lease lease(*this);
    // The upsert creates the window row with count 1 or adds one in a single statement, so
    // concurrent requests from several processes never read the same count; RETURNING gives the
    // count after this request, 1 for a window's first.
    const Result result = run(lease.get(),
                              "INSERT INTO rate_windows (key, window_start, count) "
                              "VALUES ($1, $2, 1) ON CONFLICT (key, window_start) "
                              "DO UPDATE SET count = rate_windows.count + 1 RETURNING count",
                              {key, windowStart});
    return integerAt(result.get(), 0, 0);
}

}  // namespace corvane::server
