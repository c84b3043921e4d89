// Libraries for tests: an in-memory connection with the production
// connection settings and the full current schema, an AppDb around one, and
// library files on disk as an earlier run of the application leaves them.
#pragma once

#include <filesystem>
#include <memory>

#include "app/state.h"
#include "db/sqlite.h"

namespace tolvy::test {

// A fresh in-memory library at the current schema; throws on error, which
// fails the calling test.
db::Connection open_memory_library();
// The same, wrapped as the managed AppDb.
std::shared_ptr<AppDb> make_app_db();

// A library file at `file` (missing parent folders created) with the
// production connection settings and no schema yet; a failure fails the
// calling test.
db::Connection open_library_file(const std::filesystem::path& file);
// The same, migrated to the current schema.
db::Connection make_library_file(const std::filesystem::path& file);

}  // namespace tolvy::test
