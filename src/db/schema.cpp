#include "db/schema.h"

#include <array>
#include <string>

namespace tolvy::db {

namespace {

// The columns of `files` in their fixed order; a rebuild at a given version
// takes the first n of them. "{categories}" is replaced by that version's
// CHECK list.
constexpr std::array<const char*, 18> kFileColumns = {
    "id INTEGER PRIMARY KEY",
    "folder_id INTEGER NOT NULL REFERENCES folders(id)",
    "path TEXT NOT NULL UNIQUE",
    "name TEXT NOT NULL",
    "duration REAL",
    "file_size INTEGER",
    "channels INTEGER",
    "bit_depth INTEGER",
    "sample_rate INTEGER",
    "category TEXT DEFAULT 'none' CHECK (category IN ({categories}))",
    "is_favorite INTEGER DEFAULT 0",
    "comment TEXT DEFAULT ''",
    "is_missing INTEGER DEFAULT 0",
    "date_added INTEGER NOT NULL",
    "peaks_mini BLOB",
    "file_created_at INTEGER",
    "peak_abs REAL",
    "rms_total REAL",
};

constexpr const char* kCategoriesV1 = "'none', 'drum', 'synth', 'vox', 'bass', 'fx', 'loop', 'other'";
constexpr const char* kCategoriesV2 =
    "'none', 'bd', 'sd', 'ch', 'oh', 'pr', 'synth', 'vox', 'bass', 'fx', 'loop', 'other'";
constexpr const char* kCategoriesV4 =
    "'none', 'bd', 'sd', 'ch', 'oh', 'pr', 'cl', 'cy', 'rm', 'tm', 'synth', 'vox', 'bass', 'fx', "
    "'loop', 'other'";
// The final list of the 23 SampleCategory codes.
constexpr const char* kCategoriesV7 =
    "'none', 'bd', 'sd', 'ch', 'oh', 'pr', 'cl', 'cy', 'rd', 'rm', 'tm', 'synth', 'keys', 'lead', "
    "'pad', 'strings', 'brass', 'vox', 'bass', 'fx', 'seq', 'loop', 'other'";

// The indexes of `files` that every rebuild creates again, in order; V3 adds
// the ninth.
constexpr std::array<const char*, 9> kFileIndexes = {
    "CREATE INDEX idx_files_name ON files(name);\n",
    "CREATE INDEX idx_files_favorite ON files(is_favorite);\n",
    "CREATE INDEX idx_files_date_added ON files(date_added);\n",
    "CREATE INDEX idx_files_category ON files(category);\n",
    "CREATE INDEX idx_files_channels ON files(channels);\n",
    "CREATE INDEX idx_files_bit_depth ON files(bit_depth);\n",
    "CREATE INDEX idx_files_sample_rate ON files(sample_rate);\n",
    "CREATE INDEX idx_files_duration ON files(duration);\n",
    "CREATE INDEX idx_files_file_created_at ON files(file_created_at);\n",
};

std::string column_name(const char* def) {
  std::string s(def);
  return s.substr(0, s.find(' '));
}

std::string files_table(const char* table_name, std::size_t columns, const char* categories) {
  std::string sql = std::string("CREATE TABLE ") + table_name + " (\n";
  for (std::size_t i = 0; i < columns; ++i) {
    std::string def = kFileColumns[i];
    if (auto at = def.find("{categories}"); at != std::string::npos) def.replace(at, 12, categories);
    sql += "  " + def + (i + 1 < columns ? ",\n" : "\n");
  }
  return sql + ");\n";
}

std::string file_indexes(std::size_t count) {
  std::string sql;
  for (std::size_t i = 0; i < count; ++i) sql += kFileIndexes[i];
  return sql;
}

// Creates files_new with the first `columns` columns, copies every row over
// the same columns, swaps the tables and creates the indexes again. V2 maps
// the retired code 'drum' to 'none' on the way.
std::string rebuild_files(std::size_t columns, const char* categories, bool drum_to_none,
                          std::size_t indexes) {
  std::string names;
  std::string selected;
  for (std::size_t i = 0; i < columns; ++i) {
    const std::string name = column_name(kFileColumns[i]);
    const std::string sep = i + 1 < columns ? ", " : "";
    names += name + sep;
    selected += (drum_to_none && name == "category"
                     ? std::string("CASE WHEN category = 'drum' THEN 'none' ELSE category END")
                     : name) +
                sep;
  }
  return files_table("files_new", columns, categories) + "INSERT INTO files_new (" + names +
         ")\n  SELECT " + selected + " FROM files;\n" + "DROP TABLE files;\n" +
         "ALTER TABLE files_new RENAME TO files;\n" + file_indexes(indexes);
}

std::string version_statement(int version) {
  return "PRAGMA user_version = " + std::to_string(version) + ";\n";
}

std::string in_transaction(const std::string& body, int version) {
  return "BEGIN;\n" + body + version_statement(version) + "COMMIT;\n";
}

std::array<std::string, kLastScript + 1> build_scripts() {
  std::array<std::string, kLastScript + 1> s;
  // Every script runs in one transaction with its version, so that a process
  // killed part-way leaves the previous version whole and the next start
  // runs the script again from its beginning.
  s[1] = in_transaction(
      "CREATE TABLE folders (\n"
      "  id INTEGER PRIMARY KEY,\n"
      "  path TEXT NOT NULL UNIQUE,\n"
      "  added_at INTEGER NOT NULL\n"
      ");\n" +
          files_table("files", 15, kCategoriesV1) + file_indexes(8) +
          "CREATE TABLE settings (\n"
          "  key TEXT PRIMARY KEY,\n"
          "  value TEXT NOT NULL\n"
          ");\n",
      1);
  s[2] = in_transaction(rebuild_files(15, kCategoriesV2, true, 8), 2);
  s[3] = in_transaction(
      "ALTER TABLE files ADD COLUMN file_created_at INTEGER;\n"
      "CREATE INDEX idx_files_file_created_at ON files(file_created_at);\n",
      3);
  s[4] = in_transaction(rebuild_files(16, kCategoriesV4, false, 9), 4);
  // IF NOT EXISTS throughout: the ladder also runs this on libraries whose
  // version claims the tag tables but that lack them.
  s[5] = in_transaction(
      "CREATE TABLE IF NOT EXISTS tags (\n"
      "  id INTEGER PRIMARY KEY,\n"
      "  name TEXT NOT NULL UNIQUE,\n"
      "  created_at INTEGER NOT NULL\n"
      ");\n"
      "CREATE TABLE IF NOT EXISTS file_tags (\n"
      "  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,\n"
      "  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,\n"
      "  PRIMARY KEY (file_id, tag_id)\n"
      ");\n"
      "CREATE INDEX IF NOT EXISTS idx_file_tags_tag ON file_tags(tag_id);\n",
      5);
  s[6] = in_transaction(
      "ALTER TABLE files ADD COLUMN peak_abs REAL;\n"
      "ALTER TABLE files ADD COLUMN rms_total REAL;\n",
      6);
  // file_tags now depends on files: with foreign keys on, DROP TABLE files
  // would empty it. SQLite ignores the pragma inside a transaction, so it
  // brackets the transaction.
  s[7] = "PRAGMA foreign_keys = OFF;\n" +
         in_transaction(rebuild_files(18, kCategoriesV7, false, 9), 7) +
         "PRAGMA foreign_keys = ON;\n";
  s[8] = in_transaction(
      "CREATE INDEX IF NOT EXISTS idx_files_missing ON files(path) WHERE is_missing = 1;\n", 8);
  s[9] = in_transaction("ALTER TABLE files ADD COLUMN file_mtime_ns INTEGER;\n", 9);
  s[10] = in_transaction("ALTER TABLE files ADD COLUMN classified_by INTEGER;\n", 10);
  // No transaction of their own: the ladder wraps each with its back-fill.
  s[11] = "ALTER TABLE files ADD COLUMN bpm REAL;\n"
          "CREATE INDEX idx_files_bpm ON files(bpm);\n" +
          version_statement(11);
  s[12] = "ALTER TABLE files ADD COLUMN bpm_source TEXT;\n"
          "UPDATE files SET bpm_source = 'path' WHERE bpm IS NOT NULL;\n" +
          version_statement(12);
  return s;
}

Result<bool> count_above_zero(Connection& conn, const char* sql, std::string_view name) {
  TOLVY_ASSIGN(auto st, conn.prepare(sql));
  st.bind(1, name);
  return query_row(st, [](Statement& s) -> Result<bool> {
    TOLVY_ASSIGN(const auto n, s.get_i64(0));
    return n > 0;
  });
}

}  // namespace

const std::string& schema_script(int version) {
  static const std::array<std::string, kLastScript + 1> scripts = build_scripts();
  static const std::string none;
  if (version < kFirstScript || version > kLastScript) return none;
  return scripts[static_cast<std::size_t>(version)];
}

std::string schema_script_without_version(int version) {
  std::string sql = schema_script(version);
  const std::string statement = version_statement(version);
  for (auto at = sql.find(statement); at != std::string::npos; at = sql.find(statement, at))
    sql.erase(at, statement.size());
  return sql;
}

Status run_schema_script(Connection& conn, int version) {
  const std::string& sql = schema_script(version);
  if (sql.empty()) return err("no schema script for version " + std::to_string(version));
  return conn.execute_batch(sql);
}

Status run_schema_script_without_version(Connection& conn, int version) {
  if (schema_script(version).empty()) return err("no schema script for version " + std::to_string(version));
  return conn.execute_batch(schema_script_without_version(version));
}

Result<bool> table_exists(Connection& conn, std::string_view name) {
  return count_above_zero(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", name);
}

Result<bool> index_exists(Connection& conn, std::string_view name) {
  return count_above_zero(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?1", name);
}

Result<bool> column_exists(Connection& conn, std::string_view name) {
  TOLVY_ASSIGN(auto st, conn.prepare("PRAGMA table_info(files)"));
  bool found = false;
  TOLVY_TRY(for_each_row(st, [&](Statement& row) -> Status {
    if (found) return {};
    TOLVY_ASSIGN(const auto column, row.get_text(1));
    found = column == name;
    return {};
  }));
  return found;
}

}  // namespace tolvy::db
