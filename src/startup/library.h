// Opening the library: the one-time move of a legacy database, creating the
// data folder, the connection settings and the migration ladder. Runs once at
// start-up on the main thread, before the connection is shared.
#pragma once

#include <filesystem>
#include <memory>

#include "app/state.h"
#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::startup {

inline constexpr const char* kConnectionPragmas =
    "PRAGMA journal_mode = WAL;\nPRAGMA busy_timeout = 5000;\nPRAGMA foreign_keys = ON;";

// Runs the three connection PRAGMAs as one batch.
Status apply_connection_pragmas(db::Connection& conn);

// A setting of speed only, run after the three: pages of the library file
// are read through a memory map instead of one read call each. A scan of a
// large library touches index pages far beyond SQLite's page cache, and
// the scan's tempo passes read every row; without the map that reading was
// most of a scan's system time.
inline constexpr const char* kConnectionMmapPragma = "PRAGMA mmap_size = 1073741824;";
Status apply_performance_pragmas(db::Connection& conn);

// Moves a legacy database into `data_folder` when there is one and no
// library yet. Never fails: a failed rename falls back to a copy (reported on
// stderr); every other problem leaves things as they are, silently.
void move_legacy_database(const std::filesystem::path& data_folder);

// Moves a legacy database, creates the folder, opens, configures and migrates
// the library in `data_folder`. Errors carry the Russian start-up text
// ("{message}: {underlying error}").
Result<db::Connection> open_library_connection(const std::filesystem::path& data_folder);
// The same for the data folder of the environment.
Result<db::Connection> open_library_connection();

// The managed AppDb; prints the error and aborts the process on any failure.
std::shared_ptr<AppDb> open_library_db();

}  // namespace tolvy::startup
