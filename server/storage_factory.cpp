/*
 * Chooses a storage backend from the database setting's prefix and passes it the rest of the text.
 */
#include "storage_factory.h"

#include "core/error.h"
#include "postgres_storage.h"
#include "sqlite_storage.h"

namespace corvane::server {

std::unique_ptr<Storage> openStorage(const std::string& database) {
    if (database.starts_with("sqlite:")) {
        // The 7 skips "sqlite:", so "sqlite:/tmp/a.db" opens "/tmp/a.db"; the 11 below likewise
        // skips "postgresql:".
        return std::make_unique<SqliteStorage>(database.substr(7));
    }
    if (database.starts_with("postgresql:")) {
        return std::make_unique<PostgresStorage>(database.substr(11));
    }
    throw FormatError("database must be sqlite:PATH or postgresql:CONNINFO");
}

}  // namespace corvane::server
