#include "db/migrate.h"

#include <string>

#include "db/schema.h"

namespace tolvy::db {

namespace {

// The version that ends the 13 → 14 → 15 chain.
constexpr std::int64_t kExcludedFoldersVersion = 15;
constexpr std::int64_t kAcidReplacedVersion = 14;

// Libraries that need more than a new file's scripts or a current library's
// checks get an explicit refusal until the full ladder with its repairs and
// tempo back-fills is in place.
Error not_available(std::int64_t v) {
  return err("migration from schema version " + std::to_string(v) + " is not available yet");
}

bool is_new(std::int64_t v) { return v <= 0; }

Status run_scripts(Connection& conn, int from, int to) {
  for (int n = from; n <= to; ++n) TOLVY_TRY(run_schema_script(conn, n));
  return {};
}

// Step of V1..V5; a library past 5 only needs the tag tables to exist.
Status step_scripts_1_to_5(Connection& conn, std::int64_t v) {
  if (is_new(v)) return run_scripts(conn, 1, 5);
  TOLVY_ASSIGN(const bool tags, table_exists(conn, "file_tags"));
  if (!tags) return not_available(v);  // repair: V5 without its version statement
  return {};
}

// Step 6: the level columns.
Status step_levels(Connection& conn, std::int64_t v) {
  if (is_new(v)) return run_schema_script(conn, 6);
  TOLVY_ASSIGN(const bool peak, column_exists(conn, "peak_abs"));
  TOLVY_ASSIGN(const bool rms, column_exists(conn, "rms_total"));
  if (!peak || !rms) return not_available(v);  // repair: V6 or the single ALTERs
  return {};
}

// Step 7 (the 23-code rebuild) and the plain scripts V8..V10.
Status step_scripts_7_to_10(Connection& conn, std::int64_t v) {
  if (is_new(v)) return run_scripts(conn, 7, 10);
  TOLVY_ASSIGN(auto st, conn.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'files'"));
  TOLVY_ASSIGN(const std::string files_sql,
               query_row(st, [](Statement& s) { return s.get_text(0); }));
  if (files_sql.find("'rd'") == std::string::npos) return not_available(v);  // repair: V7 rebuild
  TOLVY_ASSIGN(const bool missing_index, index_exists(conn, "idx_files_missing"));
  if (!missing_index) return not_available(v);  // repair: the partial index
  for (const char* column : {"file_mtime_ns", "classified_by"}) {
    TOLVY_ASSIGN(const bool found, column_exists(conn, column));
    if (!found) return not_available(v);  // repair: ALTER the column
  }
  return {};
}

// Step 11: the tempo column, its index and the tempo back-fill from paths, in
// one transaction.
Status migrate_bpm(Connection& conn, std::int64_t v) {
  if (is_new(v)) {
    TOLVY_ASSIGN(auto tx, Transaction::begin(conn));
    TOLVY_TRY(run_schema_script(conn, 11));
    // The back-fill of tempos from paths runs here; the tables were created
    // by this open, so it has no rows to visit.
    return tx.commit();
  }
  TOLVY_ASSIGN(const bool column, column_exists(conn, "bpm"));
  TOLVY_ASSIGN(const bool index, index_exists(conn, "idx_files_bpm"));
  if (!column || !index) return not_available(v);  // repair: ALTER / CREATE INDEX
  return {};
}

// Step 12: the tempo source column, in one transaction.
Status migrate_bpm_source(Connection& conn, std::int64_t v) {
  if (is_new(v)) {
    TOLVY_ASSIGN(auto tx, Transaction::begin(conn));
    TOLVY_TRY(run_schema_script(conn, 12));
    TOLVY_TRY(tx.commit());
    // The re-check of path tempos follows in a transaction of its own; on a
    // new library there is no tempo to re-check.
    return {};
  }
  TOLVY_ASSIGN(const bool source, column_exists(conn, "bpm_source"));
  if (!source) return not_available(v);  // repair: ALTER and mark path tempos
  return {};
}

// Steps 13 → 14: ACID tempos replaced by path tempos. A library at 13 stays
// at 13 until that step exists; nothing in it is lost by waiting.
Status replace_acid_bpms_from_paths(Connection&, std::int64_t) { return {}; }

Status ensure_excluded_folders_table(Connection& conn) {
  TOLVY_ASSIGN(const bool found, table_exists(conn, "excluded_folders"));
  if (found) return {};
  return conn.execute_batch(kCreateExcludedFolders);
}

// The last step reads the version afresh: 14 means the excluded-folders table
// now exists too.
Status finish_version(Connection& conn) {
  TOLVY_ASSIGN(const std::int64_t now, read_user_version(conn));
  if (now == kAcidReplacedVersion) return write_user_version(conn, kExcludedFoldersVersion);
  return {};
}

}  // namespace

Result<std::int64_t> read_user_version(Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare("PRAGMA user_version"));
  return query_row(st, [](Statement& s) { return s.get_i64(0); });
}

Status write_user_version(Connection& conn, std::int64_t version) {
  return conn.execute_batch("PRAGMA user_version = " + std::to_string(version) + ";");
}

Status migrate(Connection& conn) {
  // Every condition below tests the version as found here; a failing read
  // counts as a new file.
  const auto read = read_user_version(conn);
  const std::int64_t v = read.ok() ? read.value() : 0;
  if (v > 0 && v < kSchemaVersion) return not_available(v);

  TOLVY_TRY(step_scripts_1_to_5(conn, v));
  TOLVY_TRY(step_levels(conn, v));
  TOLVY_TRY(step_scripts_7_to_10(conn, v));
  TOLVY_TRY(migrate_bpm(conn, v));
  TOLVY_TRY(migrate_bpm_source(conn, v));
  TOLVY_TRY(replace_acid_bpms_from_paths(conn, v));
  TOLVY_TRY(ensure_excluded_folders_table(conn));
  return finish_version(conn);
}

}  // namespace tolvy::db
