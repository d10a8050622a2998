#pragma once

#include <memory>
#include <string>

#include "storage.h"

namespace corvane::server {

// The storage a database setting names: "sqlite:PATH" or "postgresql:CONNINFO" (libpq
// connection text). FormatError for anything else.
std::unique_ptr<Storage> openStorage(const std::string& database);

}  // namespace corvane::server
