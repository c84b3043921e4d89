// The library's schema: the twelve versioned scripts that build it step by
// step, the excluded-folders table that the ladder adds on its own, and the
// three probes the ladder uses to find what an old library lacks. Every
// function runs on a connection the caller holds exclusively.
#pragma once

#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::db {

// The version a new library ends its first open at.
inline constexpr int kSchemaVersion = 12;
inline constexpr int kFirstScript = 1;
inline constexpr int kLastScript = 12;

inline constexpr const char* kCreateExcludedFolders =
    "CREATE TABLE excluded_folders (path TEXT PRIMARY KEY, excluded_at INTEGER NOT NULL);";

// The SQL batch of script `version` (1..12) exactly as it runs on a library
// at `version - 1`; empty for any other number. V11 and V12 hold no
// transaction: the caller wraps them.
const std::string& schema_script(int version);

// The same batch with every "PRAGMA user_version = {version};" removed, for
// repairs of a library that is already past the script's version.
std::string schema_script_without_version(int version);

// Runs script `version` as one batch; refuses a number outside 1..12.
Status run_schema_script(Connection& conn, int version);
// Runs the repair form of script `version` (without its version statement).
Status run_schema_script_without_version(Connection& conn, int version);

// True when a table / index of that name exists; database errors pass on.
Result<bool> table_exists(Connection& conn, std::string_view name);
Result<bool> index_exists(Connection& conn, std::string_view name);
// True when the table `files` has a column named exactly `name` (byte for
// byte, so "BPM" is not "bpm").
Result<bool> column_exists(Connection& conn, std::string_view name);

}  // namespace tolvy::db
