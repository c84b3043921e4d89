#include "db/migrate.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "db/schema.h"

namespace tolvy::db {

namespace {

// Versions past the scripts: 13 is written by the ACID back-fill when it
// starts, 14 once ACID tempos gave way to path tempos, 15 once the
// excluded-folders table exists too.
constexpr std::int64_t kAcidClaimedVersion = 13;
constexpr std::int64_t kAcidReplacedVersion = 14;
constexpr std::int64_t kExcludedFoldersVersion = 15;

constexpr const char* kFilesDefinition = "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'files'";
// The code rd arrived with the final list of 23 codes.
constexpr const char* kFinalCategoryMark = "'rd'";

constexpr const char* kAddPeakAbs = "ALTER TABLE files ADD COLUMN peak_abs REAL;";
constexpr const char* kAddRmsTotal = "ALTER TABLE files ADD COLUMN rms_total REAL;";
constexpr const char* kCreateMissingIndex =
    "CREATE INDEX IF NOT EXISTS idx_files_missing ON files(path) WHERE is_missing = 1;";
constexpr const char* kAddBpm = "ALTER TABLE files ADD COLUMN bpm REAL;";
constexpr const char* kCreateBpmIndex = "CREATE INDEX idx_files_bpm ON files(bpm);";
constexpr const char* kAddBpmSource = "ALTER TABLE files ADD COLUMN bpm_source TEXT;";
// Marks the tempos that have no source yet as read from the path; a tempo
// that already has a source (set by hand, read from ACID or the audio) keeps
// it, so the re-check of path tempos that follows never clears it.
constexpr const char* kMarkPathTempos =
    "UPDATE files SET bpm_source = 'path' WHERE bpm IS NOT NULL AND bpm_source IS NULL;";

constexpr const char* kTempolessFiles =
    "SELECT f.id, f.path, folders.path FROM files f JOIN folders ON folders.id = f.folder_id WHERE f.bpm IS NULL";
constexpr const char* kAcidFiles =
    "SELECT f.id, f.path, folders.path FROM files f JOIN folders ON folders.id = f.folder_id "
    "WHERE f.bpm_source = 'acid'";
constexpr const char* kSetBpm = "UPDATE files SET bpm = ?1 WHERE id = ?2";
constexpr const char* kSetPathBpm = "UPDATE files SET bpm = ?1, bpm_source = 'path' WHERE id = ?2";

// The columns that came after the V7 rebuild, in their final order, with the
// version that adds each.
struct LaterColumn {
  const char* name;
  const char* type;
  std::int64_t since;
};
constexpr std::array<LaterColumn, 4> kLaterColumns = {{
    {"file_mtime_ns", "INTEGER", 9},
    {"classified_by", "INTEGER", 10},
    {"bpm", "REAL", 11},
    {"bpm_source", "TEXT", 12},
}};

constexpr const char* kV7Head = "PRAGMA foreign_keys = OFF;\nBEGIN;\n";
constexpr const char* kV7Tail = "COMMIT;\nPRAGMA foreign_keys = ON;\n";
constexpr const char* kCarryTable = "temp.ladder_carry";

// A row whose tempo may come from its path.
struct PathRow {
  std::int64_t id = 0;
  std::string path;
  std::string folder;
};

Status run_scripts(Connection& conn, int from, int to) {
  for (int n = from; n <= to; ++n) TOLVY_TRY(run_schema_script(conn, n));
  return {};
}

Status run_in_transaction(Connection& conn, const std::vector<std::string>& statements) {
  TOLVY_ASSIGN(auto tx, Transaction::begin(conn));
  for (const auto& sql : statements) TOLVY_TRY(conn.execute_batch(sql));
  return tx.commit();
}

Result<std::vector<PathRow>> read_path_rows(Connection& conn, const char* sql) {
  TOLVY_ASSIGN(auto st, conn.prepare(sql));
  return query_rows(st, [](Statement& row) -> Result<PathRow> {
    PathRow r;
    TOLVY_ASSIGN(r.id, row.get_i64(0));
    TOLVY_ASSIGN(r.path, row.get_text(1));
    TOLVY_ASSIGN(r.folder, row.get_text(2));
    return r;
  });
}

// Writes each row's path tempo with `st` (?1 the tempo, ?2 the id); a row
// whose path names no tempo is left alone.
Status write_path_tempos(Statement& st, const std::vector<PathRow>& rows, PathTempo path_tempo) {
  for (const PathRow& r : rows) {
    const auto tempo = path_tempo(r.path, r.folder);
    if (!tempo) continue;
    TOLVY_TRY(st.reset());
    st.bind(1, *tempo).bind(2, r.id);
    TOLVY_TRY(st.run());
  }
  return {};
}

// Step 2: the scripts V1..V5; past 5 only the tag tables are checked.
Status step_scripts_1_to_5(Connection& conn, std::int64_t v) {
  if (v < 5) return run_scripts(conn, static_cast<int>(v <= 0 ? 1 : v + 1), 5);
  TOLVY_ASSIGN(const bool tags, table_exists(conn, "file_tags"));
  if (!tags) return run_schema_script_without_version(conn, 5);
  return {};
}

// Step 3: the level columns.
Status step_levels(Connection& conn, std::int64_t v) {
  TOLVY_ASSIGN(const bool peak, column_exists(conn, "peak_abs"));
  TOLVY_ASSIGN(const bool rms, column_exists(conn, "rms_total"));
  if (v >= 6 && peak && rms) return {};
  if (!peak && !rms) return v >= 6 ? run_schema_script_without_version(conn, 6) : run_schema_script(conn, 6);
  std::vector<std::string> statements;
  if (!peak) statements.emplace_back(kAddPeakAbs);
  if (!rms) statements.emplace_back(kAddRmsTotal);
  if (v < 6) statements.push_back("PRAGMA user_version = 6;");
  return run_in_transaction(conn, statements);
}

// The V7 rebuild for a library already past 7 whose table lacks the final
// code list. The rebuild itself keeps columns 1 to 18; the later columns the
// library has are carried around it through a temporary table in the same
// transaction, so tempos and the other late columns survive. Only the
// leading run of later columns that are present is carried, so that the
// columns the repairs below add again land after them in their final order;
// a column that a following script of this ladder adds again (V9, V10 below
// their versions) ends that run, as it is left to that script.
Status repair_category_list(Connection& conn, std::int64_t v) {
  const std::string script = schema_script_without_version(7);
  const std::string head = kV7Head;
  const std::string tail = kV7Tail;
  if (script.size() < head.size() + tail.size() || script.compare(0, head.size(), head) != 0 ||
      script.compare(script.size() - tail.size(), tail.size(), tail) != 0)
    return err("the V7 script has an unexpected form");
  const std::string rebuild = script.substr(head.size(), script.size() - head.size() - tail.size());

  std::vector<const LaterColumn*> carried;
  for (const LaterColumn& c : kLaterColumns) {
    if (v < c.since && c.since <= 10) break;
    TOLVY_ASSIGN(const bool found, column_exists(conn, c.name));
    if (!found) break;
    carried.push_back(&c);
  }

  std::string sql = head;
  if (!carried.empty()) {
    std::string names;
    std::string typed;
    std::string taken;
    for (const LaterColumn* c : carried) {
      const std::string sep = names.empty() ? "" : ", ";
      names += sep + c->name;
      typed += sep + c->name + " " + c->type;
      taken += sep + "c." + c->name;
    }
    // Keyed by id, so that putting the values back looks each row up
    // instead of scanning the whole copy per row.
    sql += "CREATE TABLE " + std::string(kCarryTable) + " (id INTEGER PRIMARY KEY, " + typed + ");\n";
    sql += "INSERT INTO " + std::string(kCarryTable) + " SELECT id, " + names + " FROM files;\n";
    sql += rebuild;
    for (const LaterColumn* c : carried)
      sql += "ALTER TABLE files ADD COLUMN " + std::string(c->name) + " " + c->type + ";\n";
    sql += "UPDATE files SET (" + names + ") = (SELECT " + taken + " FROM " + kCarryTable +
           " c WHERE c.id = files.id);\n";
    sql += "DROP TABLE " + std::string(kCarryTable) + ";\n";
  } else {
    sql += rebuild;
  }
  sql += tail;
  return conn.execute_batch(sql);
}

// Step 4: the V7 rebuild and the plain scripts V8..V10, or their repairs.
Status step_scripts_7_to_10(Connection& conn, std::int64_t v) {
  if (v < 7) return run_scripts(conn, 7, 10);
  TOLVY_ASSIGN(auto st, conn.prepare(kFilesDefinition));
  TOLVY_ASSIGN(const std::string definition, query_row(st, [](Statement& s) { return s.get_text(0); }));
  st = Statement();  // finalised: the rebuild drops the table it read
  if (definition.find(kFinalCategoryMark) == std::string::npos) TOLVY_TRY(repair_category_list(conn, v));
  if (v == 7) return run_scripts(conn, 8, 10);

  TOLVY_ASSIGN(const bool missing_index, index_exists(conn, "idx_files_missing"));
  if (!missing_index) TOLVY_TRY(conn.execute_batch(kCreateMissingIndex));
  if (v == 8) return run_scripts(conn, 9, 10);

  TOLVY_ASSIGN(const bool mtime, column_exists(conn, "file_mtime_ns"));
  if (!mtime) TOLVY_TRY(conn.execute_batch("ALTER TABLE files ADD COLUMN file_mtime_ns INTEGER;"));
  if (v == 9) return run_schema_script(conn, 10);

  TOLVY_ASSIGN(const bool classified, column_exists(conn, "classified_by"));
  if (!classified) TOLVY_TRY(conn.execute_batch("ALTER TABLE files ADD COLUMN classified_by INTEGER;"));
  return {};
}

// Step 5: the tempo column, its index and the tempo back-fill from paths.
Status migrate_bpm(Connection& conn, std::int64_t v, PathTempo path_tempo) {
  TOLVY_ASSIGN(const bool column, column_exists(conn, "bpm"));
  TOLVY_ASSIGN(const bool index, index_exists(conn, "idx_files_bpm"));
  if (v >= 11 && column && index) return {};
  TOLVY_ASSIGN(auto tx, Transaction::begin(conn));
  if (v < 11 && !column && !index) {
    TOLVY_TRY(run_schema_script(conn, 11));
  } else {
    if (!column) TOLVY_TRY(conn.execute_batch(kAddBpm));
    if (!index) TOLVY_TRY(conn.execute_batch(kCreateBpmIndex));
    if (v <= 10) TOLVY_TRY(write_user_version(conn, 11));
  }
  if (!(v >= 11 && column)) TOLVY_TRY(backfill_bpm_from_paths(conn, path_tempo));
  return tx.commit();
}

// Step 6: the tempo source column; then, for a library that had no source
// column before, the re-check of path tempos. Both commit together with the
// version 12 they lead to: a kill between them would leave a library at 12
// whose next start never re-checks.
Status migrate_bpm_source(Connection& conn, std::int64_t v, const TempoPolicy& tempos) {
  TOLVY_ASSIGN(const bool source, column_exists(conn, "bpm_source"));
  const bool add_source = !(v >= 12 && source);
  if (!add_source && v > 11) return {};
  TOLVY_ASSIGN(auto tx, Transaction::begin(conn));
  if (add_source) {
    if (v < 12 && !source) {
      TOLVY_TRY(run_schema_script(conn, 12));
    } else {
      if (v < 12) TOLVY_TRY(write_user_version(conn, 12));
      else TOLVY_TRY(conn.execute_batch(kAddBpmSource));
      TOLVY_TRY(conn.execute_batch(kMarkPathTempos));
    }
  }
  if (v <= 11) TOLVY_TRY(tempos.recheck_path_bpms(conn));
  return tx.commit();
}

// Step 13 to 14: a file's ACID tempo gives way to the tempo its path names.
Status replace_acid_bpms_from_paths(Connection& conn, std::int64_t v, const TempoPolicy& tempos) {
  if (v != kAcidClaimedVersion) return {};
  TOLVY_ASSIGN(auto tx, Transaction::begin(conn));
  TOLVY_ASSIGN(const auto rows, read_path_rows(conn, kAcidFiles));
  TOLVY_ASSIGN(auto st, conn.prepare(kSetPathBpm));
  TOLVY_TRY(write_path_tempos(st, rows, tempos.path_tempo));
  st = Statement();
  TOLVY_TRY(tempos.recheck_path_bpms(conn));
  TOLVY_TRY(write_user_version(conn, kAcidReplacedVersion));
  return tx.commit();
}

Status ensure_excluded_folders_table(Connection& conn) {
  TOLVY_ASSIGN(const bool found, table_exists(conn, "excluded_folders"));
  if (found) return {};
  return conn.execute_batch(kCreateExcludedFolders);
}

// The last step reads the version afresh: 14 means the excluded-folders
// table now exists too.
Status finish_version(Connection& conn) {
  TOLVY_ASSIGN(const std::int64_t now, read_user_version(conn));
  if (now == kAcidReplacedVersion) return write_user_version(conn, kExcludedFoldersVersion);
  return {};
}

Status run_ladder(Connection& conn, const TempoPolicy& tempos) {
  // Every condition below tests the version as found here; a failing read
  // counts as a new file.
  const auto read = read_user_version(conn);
  const std::int64_t v = read.ok() ? read.value() : 0;

  TOLVY_TRY(step_scripts_1_to_5(conn, v));
  TOLVY_TRY(step_levels(conn, v));
  TOLVY_TRY(step_scripts_7_to_10(conn, v));
  TOLVY_TRY(migrate_bpm(conn, v, tempos.path_tempo));
  TOLVY_TRY(migrate_bpm_source(conn, v, tempos));
  TOLVY_TRY(replace_acid_bpms_from_paths(conn, v, tempos));
  TOLVY_TRY(ensure_excluded_folders_table(conn));
  return finish_version(conn);
}

}  // namespace

Result<std::int64_t> read_user_version(Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare("PRAGMA user_version"));
  return query_row(st, [](Statement& s) { return s.get_i64(0); });
}

Status write_user_version(Connection& conn, std::int64_t version) {
  return conn.execute_batch("PRAGMA user_version = " + std::to_string(version) + ";");
}

Status backfill_bpm_from_paths(Connection& conn, PathTempo path_tempo) {
  TOLVY_ASSIGN(const auto rows, read_path_rows(conn, kTempolessFiles));
  TOLVY_ASSIGN(const bool has_source, column_exists(conn, "bpm_source"));
  // Normally the source column comes right after, with V12, which marks
  // every tempo as read from the path; where it exists already, the source
  // is written here so that a tempo never stands without one.
  TOLVY_ASSIGN(auto st, conn.prepare(has_source ? kSetPathBpm : kSetBpm));
  return write_path_tempos(st, rows, path_tempo);
}

Status migrate(Connection& conn, const TempoPolicy& tempos) {
  Status result = run_ladder(conn, tempos);
  if (!result.ok()) {
    // A script that failed inside its own BEGIN leaves its transaction open,
    // and a failed rebuild leaves foreign keys off.
    if (!conn.autocommit()) (void)conn.execute_batch("ROLLBACK;");
    (void)conn.execute_batch("PRAGMA foreign_keys = ON;");
  }
  return result;
}

}  // namespace tolvy::db
