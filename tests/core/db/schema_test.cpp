/*
 * Pins down the library's SQLite schema as plain text: what a new library contains, what its
 * category check refuses, and what the numbered schema scripts do to rows already stored. The
 * helpers query SQLite's own catalogue, and rows() turns each result row into one string with '|'
 * between columns, so a whole table definition is compared at once. Each test works on its own
 * in-memory database, so no state passes between tests. An intended schema change therefore shows
 * up here as a text difference, down to column order and the wording of the SQL.
 */
#include "db/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/migrate.h"
#include "db/sqlite.h"
#include "startup/library.h"
#include "support/library.h"
#include "support/sql_rows.h"

namespace tolvy::db {
namespace {

using test::Rows;
using test::rows;

std::int64_t version(Connection& c) { return read_user_version(c).value(); }

// Each row reads name|type|notnull|default|pk. pk is the column's 1-based place in the primary
// key, 0 outside it, so file_tags gives 1 and 2. "notnull" is quoted because it is an SQL keyword,
// and the table name is spliced into the statement unescaped, so pass plain literal names.
Rows table_info(Connection& c, const std::string& table) {
  return rows(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
}

// The CHECK list of files.category in the order the definition gives it.
std::string category_list(Connection& c) {
  const std::string sql = rows(c, "SELECT sql FROM sqlite_master WHERE name = 'files'").at(0);
  const auto open = sql.find("category IN (");
  // A non-fatal check, because the fatal gtest assertions can only be used in functions that
  // return void.
  EXPECT_NE(open, std::string::npos) << sql;
  // 13 is the length of "category IN (", so the text starts at the first quote of the first code.
  // It ends before the next ')', which works as long as no code contains one.
  const auto from = open + 13;
  return sql.substr(from, sql.find(')', from) - from);
}

TEST(DbSchema, NewLibraryHasTheCurrentSchema) {
  auto c = test::open_memory_library();
  EXPECT_EQ(version(c), 12);
  EXPECT_EQ(rows(c, "PRAGMA foreign_keys"), Rows{"1"});

  // SQLite lists its internal sqlite_sequence table here too once a table uses AUTOINCREMENT, so
  // this list also shows that none does.
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (Rows{"excluded_folders", "file_tags", "files", "folders", "settings", "tags"}));

  EXPECT_EQ(table_info(c, "folders"), (Rows{
                                          "id|INTEGER|0|NULL|1",
                                          "path|TEXT|1|NULL|0",
                                          "added_at|INTEGER|1|NULL|0",
                                      }));
  // Rows come in column order, which is part of the expectation. Defaults are the SQL text of the
  // expression, hence the quotes around 'none' and the '' for an empty comment. The last four
  // columns, from file_mtime_ns on, lie beyond the 18 that the V7 script knows.
  EXPECT_EQ(table_info(c, "files"), (Rows{
                                        "id|INTEGER|0|NULL|1",
                                        "folder_id|INTEGER|1|NULL|0",
                                        "path|TEXT|1|NULL|0",
                                        "name|TEXT|1|NULL|0",
                                        "duration|REAL|0|NULL|0",
                                        "file_size|INTEGER|0|NULL|0",
                                        "channels|INTEGER|0|NULL|0",
                                        "bit_depth|INTEGER|0|NULL|0",
                                        "sample_rate|INTEGER|0|NULL|0",
                                        "category|TEXT|0|'none'|0",
                                        "is_favorite|INTEGER|0|0|0",
                                        "comment|TEXT|0|''|0",
                                        "is_missing|INTEGER|0|0|0",
                                        "date_added|INTEGER|1|NULL|0",
                                        "peaks_mini|BLOB|0|NULL|0",
                                        "file_created_at|INTEGER|0|NULL|0",
                                        "peak_abs|REAL|0|NULL|0",
                                        "rms_total|REAL|0|NULL|0",
                                        "file_mtime_ns|INTEGER|0|NULL|0",
                                        "classified_by|INTEGER|0|NULL|0",
                                        "bpm|REAL|0|NULL|0",
                                        "bpm_source|TEXT|0|NULL|0",
                                    }));
  EXPECT_EQ(table_info(c, "settings"), (Rows{"key|TEXT|0|NULL|1", "value|TEXT|1|NULL|0"}));
  EXPECT_EQ(table_info(c, "tags"), (Rows{
                                       "id|INTEGER|0|NULL|1",
                                       "name|TEXT|1|NULL|0",
                                       "created_at|INTEGER|1|NULL|0",
                                   }));
  // file_id comes first in the key, so the key's automatic index serves lookups by file, while
  // lookups by tag need idx_file_tags_tag.
  EXPECT_EQ(table_info(c, "file_tags"), (Rows{"file_id|INTEGER|1|NULL|1", "tag_id|INTEGER|1|NULL|2"}));
  EXPECT_EQ(table_info(c, "excluded_folders"), (Rows{"path|TEXT|0|NULL|1", "excluded_at|INTEGER|1|NULL|0"}));

  EXPECT_EQ(category_list(c),
            "'none', 'bd', 'sd', 'ch', 'oh', 'pr', 'cl', 'cy', 'rd', 'rm', 'tm', 'synth', 'keys', "
            "'lead', 'pad', 'strings', 'brass', 'vox', 'bass', 'fx', 'seq', 'loop', 'other'");

  // Every index with its table, uniqueness, partial flag and columns.
  EXPECT_EQ(rows(c,
                 "SELECT m.tbl_name, l.name, l.\"unique\", l.partial, "
                 "  (SELECT group_concat(name, ',') FROM pragma_index_info(l.name)) "
                 "FROM sqlite_master m, pragma_index_list(m.tbl_name) l "
                 "WHERE m.type = 'table' ORDER BY m.tbl_name, l.name"),
            (Rows{
                "excluded_folders|sqlite_autoindex_excluded_folders_1|1|0|path",
                "file_tags|idx_file_tags_tag|0|0|tag_id",
                "file_tags|sqlite_autoindex_file_tags_1|1|0|file_id,tag_id",
                "files|idx_files_bit_depth|0|0|bit_depth",
                "files|idx_files_bpm|0|0|bpm",
                "files|idx_files_category|0|0|category",
                "files|idx_files_channels|0|0|channels",
                "files|idx_files_date_added|0|0|date_added",
                "files|idx_files_duration|0|0|duration",
                "files|idx_files_favorite|0|0|is_favorite",
                "files|idx_files_file_created_at|0|0|file_created_at",
                "files|idx_files_missing|0|1|path",
                "files|idx_files_name|0|0|name",
                "files|idx_files_sample_rate|0|0|sample_rate",
                "files|sqlite_autoindex_files_1|1|0|path",
                "folders|sqlite_autoindex_folders_1|1|0|path",
                "settings|sqlite_autoindex_settings_1|1|0|key",
                "tags|sqlite_autoindex_tags_1|1|0|name",
            }));
  // The partial flag above says only that a condition exists; the stored SQL shows which one.
  EXPECT_EQ(rows(c, "SELECT sql FROM sqlite_master WHERE name = 'idx_files_missing'"),
            Rows{"CREATE INDEX idx_files_missing ON files(path) WHERE is_missing = 1"});

  // Foreign keys: files → folders; file_tags → files and tags, cascading.
  EXPECT_EQ(rows(c, "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('files')"),
            Rows{"folders|folder_id|id|NO ACTION"});
  EXPECT_EQ(rows(c, "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('file_tags') "
                    "ORDER BY \"from\""),
            (Rows{"files|file_id|id|CASCADE", "tags|tag_id|id|CASCADE"}));
}

TEST(DbSchema, CategoryCheckRefusesCodesOutsideTheList) {
  auto c = test::open_memory_library();
  // Foreign keys are enforced, so the files inserted below need this parent row; without it they
  // would fail for a reason other than their category.
  ASSERT_TRUE(c.execute_batch("INSERT INTO folders (id, path, added_at) VALUES (1, '/s', 0)").ok());
  auto ins = c.prepare("INSERT INTO files (folder_id, path, name, date_added, category) VALUES (1, ?1, 'a', 0, ?2)");
  // Gives every attempt its own path, refused ones included: /s/1 to /s/5 are accepted, /s/6 to
  // /s/10 refused. A repeated path would break the unique index and hide what the category check
  // does.
  int n = 0;
  for (const char* code : {"none", "rd", "keys", "seq", "other"}) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // has to come before bind.
    ins->reset().ok();
    ins->bind(1, "/s/" + std::to_string(++n)).bind(2, code);
    EXPECT_TRUE(ins->run().ok()) << code;
  }
  // 'drum' was valid under V1, and 'BD' shows that the comparison is case-sensitive. The empty
  // string is refused as well; a file without a category uses 'none'.
  for (const char* code : {"drum", "vocal", "BD", "", "kick"}) {
    // The result is not checked because sqlite3_reset reports the previous step's failure again,
    // and from the second round on that failure is expected.
    ins->reset().ok();
    ins->bind(1, "/s/" + std::to_string(++n)).bind(2, code);
    auto r = ins->run();
    ASSERT_FALSE(r.ok()) << code;
    // Makes sure the refusal comes from the CHECK and not from the unique path or the foreign key.
    EXPECT_NE(r.error().find("CHECK constraint failed"), std::string::npos) << r.error();
  }
  EXPECT_EQ(rows(c, "SELECT COUNT(*) FROM files"), Rows{"5"});
}

TEST(DbSchema, ProbesFindExactlyWhatExists) {
  auto c = test::open_memory_library();
  struct Case {
    const char* what;
    // The three probes share this signature, so one table can drive them all. column_exists takes
    // no table name and looks at files: added_at, a column of folders, must come back false.
    Result<bool> (*probe)(Connection&, std::string_view);
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"table files", table_exists, "files", true},
      {"table excluded_folders", table_exists, "excluded_folders", true},
      {"an index is not a table", table_exists, "idx_files_bpm", false},
      {"table name case", table_exists, "Files_new", false},
      {"index bpm", index_exists, "idx_files_bpm", true},
      {"partial index", index_exists, "idx_files_missing", true},
      {"a table is not an index", index_exists, "files", false},
      {"column bpm", column_exists, "bpm", true},
      {"column bpm_source", column_exists, "bpm_source", true},
      {"column case is exact", column_exists, "BPM", false},
      {"column prefix", column_exists, "bpm_", false},
      {"column of another table", column_exists, "added_at", false},
      {"empty name", column_exists, "", false},
  };
  for (const auto& k : cases) {
    auto r = k.probe(c, k.name);
    // A failed query is an error and not a "no", so it is ruled out before the answer is compared.
    ASSERT_TRUE(r.ok()) << k.what << ": " << r.error();
    EXPECT_EQ(*r, k.expected) << k.what;
  }
}

TEST(DbSchema, ScriptsRunOneByOneCarryRowsThroughEveryVersion) {
  // Starts from an empty database instead of a ready library, so that the scripts can be run
  // singly with rows in place from V1 on.
  auto c = Connection::open_memory().value();
  ASSERT_TRUE(startup::apply_connection_pragmas(c).ok());
  ASSERT_TRUE(run_schema_script(c, 1).ok());
  ASSERT_TRUE(c.execute_batch(
                   "INSERT INTO folders (id, path, added_at) VALUES (1, '/s', 5);"
                   "INSERT INTO files (id, folder_id, path, name, date_added, category, comment) VALUES "
                   "(1, 1, '/s/kick.wav', 'kick.wav', 7, 'drum', 'c1'),"
                   "(2, 1, '/s/pad.wav', 'pad.wav', 8, 'vox', 'c2');")
                  .ok());
  EXPECT_EQ(version(c), 1);
  for (int v = 2; v <= kLastScript; ++v) {
    if (v == 11 || v == 12) {
      // These two run inside the caller's transaction.
      ASSERT_TRUE(c.execute_batch("BEGIN").ok());
      ASSERT_TRUE(run_schema_script(c, v).ok()) << "V" << v;
      ASSERT_TRUE(c.execute_batch("COMMIT").ok());
    } else {
      ASSERT_TRUE(run_schema_script(c, v).ok()) << "V" << v;
    }
    // Each script writes its own number to user_version; the loop never sets it.
    EXPECT_EQ(version(c), v);
    // The tag tables first exist after V5. The link is added now so that V7 has something to lose:
    // with foreign keys on, dropping files would delete its rows first and cascade into file_tags.
    if (v == 5) {
      ASSERT_TRUE(c.execute_batch("INSERT INTO tags (id, name, created_at) VALUES (1, 'dark', 0);"
                                  "INSERT INTO file_tags (file_id, tag_id) VALUES (2, 1);")
                      .ok());
    }
    // At V11 there is a bpm column but no bpm_source yet, so this tempo has no known origin until
    // V12 labels it. File 1 keeps a NULL tempo and must also keep a NULL source.
    if (v == 11) {
      ASSERT_TRUE(c.execute_batch("UPDATE files SET bpm = 120 WHERE id = 2").ok());
    }
  }
  // 'drum' was retired by V2; the rest of each row survived three rebuilds,
  // and the tag link survived V7's rebuild; V12 marked the tempo as a path one.
  EXPECT_EQ(rows(c, "SELECT id, folder_id, path, name, date_added, category, comment, bpm, bpm_source "
                    "FROM files ORDER BY id"),
            (Rows{"1|1|/s/kick.wav|kick.wav|7|none|c1|NULL|NULL", "2|1|/s/pad.wav|pad.wav|8|vox|c2|120.0|path"}));
  EXPECT_EQ(rows(c, "SELECT file_id, tag_id FROM file_tags"), Rows{"2|1"});
  EXPECT_EQ(rows(c, "PRAGMA foreign_keys"), Rows{"1"});
  EXPECT_EQ(rows(c, "PRAGMA foreign_key_check"), Rows{});

  // One by one ends where the ladder ends for a new file, but for the table
  // the ladder adds on its own.
  auto fresh = test::open_memory_library();
  // The leading % also leaves out the table's automatic index,
  // sqlite_autoindex_excluded_folders_1.
  const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_master "
                             "WHERE name NOT LIKE '%excluded_folders%' ORDER BY type, name";
  EXPECT_EQ(rows(c, schema), rows(fresh, schema));
}

TEST(DbSchema, RepairFormsDropOnlyTheVersionStatement) {
  for (int v = kFirstScript; v <= kLastScript; ++v) {
    const std::string full = schema_script(v);
    const std::string repair = schema_script_without_version(v);
    const std::string statement = "PRAGMA user_version = " + std::to_string(v) + ";\n";
    ASSERT_NE(full.find(statement), std::string::npos) << "V" << v;
    EXPECT_EQ(repair.find("user_version"), std::string::npos) << "V" << v;
    // With the check above, this shows that the statement went and nothing else was shortened: for
    // V7 the repair form must be exactly 25 characters shorter, newline included, and for V12 26.
    EXPECT_EQ(repair.size() + statement.size(), full.size()) << "V" << v;
  }
  EXPECT_TRUE(schema_script(0).empty());
  EXPECT_TRUE(schema_script(13).empty());
  auto c = test::open_memory_library();
  // A number past the last script is an error when run, although its text is merely empty; running
  // empty SQL would otherwise look like success.
  EXPECT_FALSE(run_schema_script(c, 13).ok());

  // The V7 rebuild as a repair on a current library keeps the version and
  // the tag links, and drops the columns after the 18th.
  ASSERT_TRUE(c.execute_batch(
                   "INSERT INTO folders (id, path, added_at) VALUES (1, '/s', 0);"
                   "INSERT INTO files (id, folder_id, path, name, date_added, bpm, bpm_source) "
                   "VALUES (1, 1, '/s/a.wav', 'a.wav', 0, 90, 'path');"
                   "INSERT INTO tags (id, name, created_at) VALUES (1, 't', 0);"
                   "INSERT INTO file_tags VALUES (1, 1);")
                  .ok());
  ASSERT_TRUE(run_schema_script_without_version(c, 7).ok());
  EXPECT_EQ(version(c), 12);
  // The 22 columns shrink to 18, so the tempo of 90 stored above is gone. Whoever uses V7 as a
  // repair must save the later columns first and put them back afterwards.
  EXPECT_EQ(table_info(c, "files").size(), 18u);
  EXPECT_EQ(rows(c, "SELECT file_id, tag_id FROM file_tags"), Rows{"1|1"});
  EXPECT_EQ(rows(c, "PRAGMA foreign_keys"), Rows{"1"});
}

TEST(DbSchema, V5IsSafeOnALibraryThatHasTheTagTables) {
  auto c = test::open_memory_library();
  ASSERT_TRUE(c.execute_batch("INSERT INTO tags (id, name, created_at) VALUES (1, 't', 0)").ok());
  // Must neither fail because the tables exist nor recreate them, since the tag added above has to
  // survive.
  ASSERT_TRUE(run_schema_script_without_version(c, 5).ok());
  EXPECT_EQ(version(c), 12);
  EXPECT_EQ(rows(c, "SELECT name FROM tags"), Rows{"t"});
}

}  // namespace
}  // namespace tolvy::db
