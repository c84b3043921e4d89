// The migration ladder: brings a library of any version to the current
// schema on open, repairing tables, columns and indexes that a library lacks
// although its version claims them, and deriving tempos from file paths where
// a step adds the tempo columns. Runs once, on the main thread, before the
// connection is shared; the caller holds the connection exclusively.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::db {

// Reads PRAGMA user_version.
Result<std::int64_t> read_user_version(Connection& conn);
// Sets PRAGMA user_version (the number is formatted, never bound).
Status write_user_version(Connection& conn, std::int64_t version);

// The tempo a file's stored path names, read relative to its source folder;
// none when it names none.
using PathTempo = std::optional<double> (*)(std::string_view path, std::string_view source_folder);

// The stored-tempo policy the tempo steps apply. It lives above the database
// layer, so the caller hands it in.
struct TempoPolicy {
  PathTempo path_tempo;
  // The re-check of path tempos that two steps run inside their own
  // transaction.
  Status (*recheck_path_bpms)(Connection& conn);
};

// Brings the library to the current schema; returns the first database error
// (an open transaction is rolled back). A new file ends at version 12, a
// library at 13 or 14 at 15; a later version is kept.
Status migrate(Connection& conn, const TempoPolicy& tempos);

// Gives every file without a tempo the tempo `path_tempo` reads from its path,
// inside the caller's transaction; the first database error otherwise.
Status backfill_bpm_from_paths(Connection& conn, PathTempo path_tempo);

}  // namespace tolvy::db
