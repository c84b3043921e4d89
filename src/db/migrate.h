// The migration ladder: brings a library of any version to the current
// schema on open. Runs once, on the main thread, before the connection is
// shared; the caller holds the connection exclusively.
#pragma once

#include <cstdint>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::db {

// Reads PRAGMA user_version.
Result<std::int64_t> read_user_version(Connection& conn);
// Sets PRAGMA user_version (the number is formatted, never bound).
Status write_user_version(Connection& conn, std::int64_t version);

// Brings the library to the current schema; returns the first database error
// (an open transaction is rolled back). A new file ends at version 12.
Status migrate(Connection& conn);

}  // namespace tolvy::db
