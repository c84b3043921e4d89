#include "db/migrate.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/schema.h"
#include "startup/library.h"
#include "support/library.h"
#include "support/sql_rows.h"
#include "support/temp.h"
#include "tempos/ladder_policy.h"
#include "tempos/path_tempo.h"

namespace tolvy::db {
namespace {

namespace fs = std::filesystem;

using test::Rows;
using test::rows;

void exec(Connection& c, const std::string& sql) {
  auto s = c.execute_batch(sql);
  ASSERT_TRUE(s.ok()) << sql << ": " << s.error();
}

// The schema as SQLite holds it: every object's definition and every
// table's columns in order.
Rows schema(Connection& c) {
  Rows out = rows(c, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  for (const auto& table : rows(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
    for (const auto& column :
         rows(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')"))
      out.push_back(table + ": " + column);
  return out;
}

// Everything a user could lose, with the version.
Rows contents(Connection& c) {
  Rows out = rows(c, "PRAGMA user_version");
  for (const char* table : {"folders", "files", "tags", "file_tags", "settings", "excluded_folders"})
    for (const auto& row : rows(c, std::string("SELECT * FROM ") + table + " ORDER BY 1, 2"))
      out.push_back(std::string(table) + ": " + row);
  return out;
}

struct DataHome {
  test::TempDir tmp;
  test::ScopedEnv xdg{"XDG_DATA_HOME", tmp.str()};
  fs::path library() const { return tmp / "Tolvy" / "library.db"; }
};

void run_scripts(Connection& c, const std::vector<int>& scripts) {
  for (int n : scripts) {
    // V11 and V12 ran inside the ladder's transaction in the build that wrote them.
    const bool wrap = n >= 11;
    if (wrap) exec(c, "BEGIN");
    auto s = run_schema_script(c, n);
    ASSERT_TRUE(s.ok()) << "V" << n << ": " << s.error();
    if (wrap) exec(c, "COMMIT");
  }
}

std::vector<int> scripts_up_to(int n) {
  std::vector<int> out;
  for (int v = 1; v <= std::min(n, 12); ++v) out.push_back(v);
  return out;
}

constexpr int kHitFirstId = 101;
constexpr int kHits = 100;

// The user's library at version `s` (the columns and tables that version
// has): a favourite, comments, a drum category, tags, tempos by hand, from
// ACID and from names, and a numbered pack whose numbers an older build took
// for tempos.
void seed(Connection& c, int s) {
  exec(c, "BEGIN");
  exec(c, "INSERT INTO folders (id, path, added_at) VALUES (1, '/samples', 100)");
  const std::string kick = s == 1 ? "drum" : "bd";
  exec(c,
       "INSERT INTO files (id, folder_id, path, name, category, is_favorite, comment, date_added) VALUES "
       "(1, 1, '/samples/Loops/Funk 120bpm.wav', 'Funk 120bpm.wav', 'loop', 1, 'keep', 200),"
       "(2, 1, '/samples/Kicks/Kick Hard.wav', 'Kick Hard.wav', '" + kick + "', 0, '', 200),"
       "(3, 1, '/samples/Keys/Chord.wav', 'Chord.wav', 'none', 0, 'warm', 200),"
       "(4, 1, '/samples/Grooves/Groove.wav', 'Groove.wav', 'none', 0, '', 200),"
       "(5, 1, '/samples/Acid/Loop 128bpm.wav', 'Loop 128bpm.wav', 'none', 0, '', 200),"
       "(6, 1, '/samples/Acid/Pad.wav', 'Pad.wav', 'none', 0, '', 200)");
  for (int i = 1; i <= kHits; ++i) {
    const std::string name = "Hit " + std::to_string(i) + ".wav";
    exec(c, "INSERT INTO files (id, folder_id, path, name, date_added) VALUES (" +
                std::to_string(kHitFirstId - 1 + i) + ", 1, '/samples/Kit/" + name + "', '" + name + "', 200)");
  }
  if (s >= 5) {
    exec(c, "INSERT INTO tags (id, name, created_at) VALUES (1, 'warm', 300), (2, 'dusty', 300)");
    exec(c, "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (3, 1), (6, 2)");
  }
  if (s == 11) {
    // What the older build's back-fill left: path tempos without a source,
    // the pack's running numbers among them.
    exec(c, "UPDATE files SET bpm = 120 WHERE id = 1");
    exec(c, "UPDATE files SET bpm = 97 WHERE id = 4");
    exec(c, "UPDATE files SET bpm = 128 WHERE id = 5");
    exec(c, "UPDATE files SET bpm = id - " + std::to_string(kHitFirstId - 1) + " WHERE id >= " +
                std::to_string(kHitFirstId + 59));
  }
  if (s >= 12) {
    exec(c, "UPDATE files SET bpm = 120, bpm_source = 'path' WHERE id = 1");
    exec(c, "UPDATE files SET bpm = 97, bpm_source = 'manual' WHERE id = 4");
    exec(c, "UPDATE files SET bpm = 126, bpm_source = 'acid' WHERE id = 5");
    exec(c, "UPDATE files SET bpm = 90, bpm_source = 'acid' WHERE id = 6");
    // Hit 95 set by hand to its own number; Hit 96 a leftover running number.
    exec(c, "UPDATE files SET bpm = 95, bpm_source = 'manual' WHERE id = " + std::to_string(kHitFirstId + 94));
    exec(c, "UPDATE files SET bpm = 96, bpm_source = 'path' WHERE id = " + std::to_string(kHitFirstId + 95));
  }
  exec(c, "COMMIT");
}

// The files as they must come out of the ladder: seeded at version `s`,
// seen by the ladder as version `v`.
Rows expected_files(int s, int v) {
  const bool recheck = v <= 11 || v == 13;
  std::map<int, std::string> tempo;  // id -> "bpm|source"
  tempo[1] = "120.0|path";
  if (s == 11) tempo[4] = "97.0|path";
  if (s >= 12) tempo[4] = "97.0|manual";
  tempo[5] = s <= 11 || v == 13 ? "128.0|path" : "126.0|acid";
  if (s >= 12) tempo[6] = "90.0|acid";
  if (s >= 12) tempo[kHitFirstId + 94] = "95.0|manual";
  if (s >= 12 && !recheck) tempo[kHitFirstId + 95] = "96.0|path";

  Rows out = {
      "1|/samples/Loops/Funk 120bpm.wav|loop|1|keep",
      std::string("2|/samples/Kicks/Kick Hard.wav|") + (s == 1 ? "none" : "bd") + "|0|",
      "3|/samples/Keys/Chord.wav|none|0|warm",
      "4|/samples/Grooves/Groove.wav|none|0|",
      "5|/samples/Acid/Loop 128bpm.wav|none|0|",
      "6|/samples/Acid/Pad.wav|none|0|",
  };
  for (int i = 1; i <= kHits; ++i)
    out.push_back(std::to_string(kHitFirstId - 1 + i) + "|/samples/Kit/Hit " + std::to_string(i) + ".wav|none|0|");
  for (auto& row : out) {
    const int id = std::stoi(row.substr(0, row.find('|')));
    row += "|" + (tempo.count(id) ? tempo[id] : std::string("NULL|NULL"));
  }
  return out;
}

constexpr const char* kFilesQuery =
    "SELECT id, path, category, is_favorite, comment, bpm, bpm_source FROM files ORDER BY id";
constexpr const char* kTagsQuery =
    "SELECT ft.file_id, t.name FROM file_tags ft JOIN tags t ON t.id = ft.tag_id ORDER BY 1, 2";

struct Case {
  std::string name;
  // Builds the old library on the open file.
  std::function<void(Connection&)> build;
  int seeded;   // the version whose columns the seed used (-1: nothing seeded)
  int found;    // the version the ladder reads
  int left;     // the version after the open
  bool tags_kept;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  // Every version a build of the application has left behind.
  out.push_back({"new file", [](Connection&) {}, -1, 0, 12, false});
  for (int n = 1; n <= 15; ++n) {
    out.push_back({"version " + std::to_string(n),
                   [n](Connection& c) {
                     run_scripts(c, scripts_up_to(n));
                     if (n >= 12) exec(c, kCreateExcludedFolders);
                     seed(c, std::min(n, 12));
                     if (n > 12) {
                       ASSERT_TRUE(write_user_version(c, n).ok());
                     }
                   },
                   std::min(n, 12), n, n >= 13 ? 15 : 12, n >= 5});
  }
  out.push_back({"version of a later build",
                 [](Connection& c) {
                   run_scripts(c, scripts_up_to(12));
                   exec(c, kCreateExcludedFolders);
                   seed(c, 12);
                   ASSERT_TRUE(write_user_version(c, 20).ok());
                 },
                 12, 20, 20, true});

  // Libraries whose version claims more than their tables show.
  out.push_back({"version 5 of the side branch, without tag tables",
                 [](Connection& c) {
                   run_scripts(c, scripts_up_to(4));
                   seed(c, 4);
                   ASSERT_TRUE(write_user_version(c, 5).ok());
                 },
                 4, 5, 12, false});
  out.push_back({"version 12 without file_tags",
                 [](Connection& c) {
                   run_scripts(c, scripts_up_to(12));
                   exec(c, kCreateExcludedFolders);
                   seed(c, 12);
                   exec(c, "DROP TABLE file_tags");
                 },
                 12, 12, 12, false});
  out.push_back({"version 12 without the missing-files index",
                 [](Connection& c) {
                   run_scripts(c, scripts_up_to(12));
                   exec(c, kCreateExcludedFolders);
                   seed(c, 12);
                   exec(c, "DROP INDEX idx_files_missing");
                 },
                 12, 12, 12, true});
  out.push_back({"version 12 without the tempo index",
                 [](Connection& c) {
                   run_scripts(c, scripts_up_to(12));
                   exec(c, kCreateExcludedFolders);
                   seed(c, 12);
                   exec(c, "DROP INDEX idx_files_bpm");
                 },
                 12, 12, 12, true});
  out.push_back({"version 11 with the tempo column but without its index",
                 [](Connection& c) {
                   run_scripts(c, scripts_up_to(11));
                   seed(c, 11);
                   exec(c, "DROP INDEX idx_files_bpm");
                 },
                 11, 11, 12, true});
  // The 23-code rebuild of a library at 12 must keep every later column:
  // tempos and their sources, the tags linked to the rebuilt table.
  out.push_back({"version 12 whose files lack 'rd', with tag links",
                 [](Connection& c) {
                   run_scripts(c, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12});
                   exec(c, kCreateExcludedFolders);
                   seed(c, 12);
                 },
                 12, 12, 12, true});
  // A library whose version says 11 although the source column exists:
  // relabelling must leave the sources it has alone.
  out.push_back({"version 11 that already has tempo sources",
                 [](Connection& c) {
                   run_scripts(c, scripts_up_to(12));
                   seed(c, 12);
                   ASSERT_TRUE(write_user_version(c, 11).ok());
                 },
                 12, 11, 12, true});
  return out;
}

TEST(MigrateLadder, EveryOldLibraryReachesTheCurrentSchemaWithTheUsersMarkup) {
  Rows golden;
  {
    DataHome fresh;
    auto c = startup::open_library_connection();
    ASSERT_TRUE(c.ok()) << c.error();
    golden = schema(*c);
  }
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    DataHome h;
    {
      auto c = test::open_library_file(h.library());
      k.build(c);
      if (testing::Test::HasFatalFailure()) return;
      ASSERT_EQ(read_user_version(c).value(), k.found);
    }

    Rows after;
    {
      auto c = startup::open_library_connection();
      ASSERT_TRUE(c.ok()) << c.error();
      EXPECT_EQ(read_user_version(*c).value(), k.left);
      EXPECT_EQ(schema(*c), golden);
      if (k.seeded >= 1) {
        EXPECT_EQ(rows(*c, kFilesQuery), expected_files(k.seeded, k.found));
        EXPECT_EQ(rows(*c, kTagsQuery), k.tags_kept ? (Rows{"1|warm", "3|warm", "6|dusty"}) : Rows{});
      } else {
        EXPECT_EQ(rows(*c, "SELECT COUNT(*) FROM files"), Rows{"0"});
      }
      EXPECT_EQ(rows(*c, "PRAGMA foreign_keys"), Rows{"1"});
      EXPECT_EQ(rows(*c, "PRAGMA foreign_key_check"), Rows{});
      after = contents(*c);
    }

    // A second open finds nothing to do.
    auto c = startup::open_library_connection();
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(schema(*c), golden);
    EXPECT_EQ(contents(*c), after);
  }
}

// The rebuild to the 23-code list carries the later columns around it; the
// columns that the repairs after it add must still land in their final order.
TEST(MigrateLadder, ACategoryRepairKeepsTheFinalColumnOrder) {
  Rows golden;
  {
    DataHome fresh;
    auto c = startup::open_library_connection();
    ASSERT_TRUE(c.ok()) << c.error();
    golden = schema(*c);
  }
  struct Case {
    const char* name;
    std::vector<int> scripts;  // never V7: the table keeps the older code list
    std::string extra;         // run after the scripts
    int found;
  };
  const Case cases[] = {
      {"version 12 without the modification-time column", {1, 2, 3, 4, 5, 6, 8, 10, 11, 12}, "", 12},
      {"version 9 that has a tempo column already", {1, 2, 3, 4, 5, 6, 8, 9},
       "ALTER TABLE files ADD COLUMN bpm REAL;", 9},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    DataHome h;
    {
      auto c = test::open_library_file(h.library());
      run_scripts(c, k.scripts);
      if (!k.extra.empty()) exec(c, k.extra);
      exec(c, kCreateExcludedFolders);
      seed(c, 5);
      ASSERT_EQ(read_user_version(c).value(), k.found);
    }
    auto c = startup::open_library_connection();
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(read_user_version(*c).value(), 12);
    EXPECT_EQ(schema(*c), golden);
    EXPECT_EQ(rows(*c, "SELECT COUNT(*) FROM files"), Rows{std::to_string(6 + kHits)});
    EXPECT_EQ(rows(*c, kTagsQuery), (Rows{"1|warm", "3|warm", "6|dusty"}));
  }
}

// Virtual-machine steps the ladder takes on a library of `files` rows at
// version 12 whose table lacks the final code list (a count of work, not of
// time).
std::uint64_t category_repair_steps(int files) {
  DataHome h;
  auto c = test::open_library_file(h.library());
  run_scripts(c, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12});
  exec(c, kCreateExcludedFolders);
  exec(c, "INSERT INTO folders (id, path, added_at) VALUES (1, '/s', 0)");
  exec(c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(files) +
              ") INSERT INTO files (id, folder_id, path, name, date_added, bpm, bpm_source) "
              "SELECT i, 1, '/s/' || i || '.wav', i || '.wav', 0, 100, 'manual' FROM n");
  std::uint64_t steps = 0;
  sqlite3_progress_handler(
      c.raw(), 100,
      [](void* counter) {
        ++*static_cast<std::uint64_t*>(counter);
        return 0;
      },
      &steps);
  const auto s = migrate(c, tempos::kLadderPolicy);
  sqlite3_progress_handler(c.raw(), 0, nullptr, nullptr);
  EXPECT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(rows(c, "SELECT COUNT(*) FROM files WHERE bpm = 100 AND bpm_source = 'manual'"),
            Rows{std::to_string(files)});
  return steps;
}

TEST(MigrateLadder, ACategoryRepairGrowsLinearlyWithTheLibrary) {
  const std::uint64_t small = category_repair_steps(1000);
  const std::uint64_t large = category_repair_steps(2000);
  ASSERT_GT(small, 0u);
  // Twice the rows: about twice the work; a per-row scan of the carried
  // copy would make it four times.
  EXPECT_LT(static_cast<double>(large) / static_cast<double>(small), 3.0) << small << " -> " << large;
}

TEST(MigrateLadder, AFailingStepLeavesNoTransactionOpen) {
  // V5 fails inside its own BEGIN: the name of its tag table is taken.
  DataHome h;
  {
    auto c = test::open_library_file(h.library());
    run_scripts(c, scripts_up_to(4));
    exec(c, "CREATE INDEX file_tags ON files(name)");
  }
  auto c = test::open_library_file(h.library());
  const auto s = migrate(c, tempos::kLadderPolicy);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(c.autocommit());
  EXPECT_EQ(rows(c, "PRAGMA foreign_keys"), Rows{"1"});
  EXPECT_EQ(read_user_version(c).value(), 4);
}

TEST(MigrateLadder, PathBackfillFillsOnlyFilesWithoutATempo) {
  DataHome h;
  auto c = test::open_library_file(h.library());
  run_scripts(c, scripts_up_to(12));
  exec(c, "INSERT INTO folders (id, path, added_at) VALUES (1, '/lib/Loops 90 BPM', 0), (2, '/lib/Other', 0)");
  exec(c,
       "INSERT INTO files (id, folder_id, path, name, date_added, bpm, bpm_source) VALUES "
       "(1, 1, '/lib/Loops 90 BPM/Keys 120bpm.wav', 'Keys 120bpm.wav', 0, NULL, NULL),"
       "(2, 1, '/lib/Loops 90 BPM/Pad.wav', 'Pad.wav', 0, NULL, NULL),"
       "(3, 1, '/lib/Loops 90 BPM/Lead 140bpm.wav', 'Lead 140bpm.wav', 0, 141, 'manual'),"
       "(4, 2, '/elsewhere/Bass 100bpm.wav', 'Bass 100bpm.wav', 0, NULL, NULL)");
  exec(c, "BEGIN");
  auto s = backfill_bpm_from_paths(c, tempos::stored_path_tempo);
  ASSERT_TRUE(s.ok()) << s.error();
  exec(c, "COMMIT");
  // Folders above the source folder never count; a file outside its source
  // folder is read by its bare name; the source is written with the tempo.
  EXPECT_EQ(rows(c, "SELECT id, bpm, bpm_source FROM files ORDER BY id"),
            (Rows{"1|120.0|path", "2|NULL|NULL", "3|141.0|manual", "4|100.0|path"}));
}

TEST(MigrateLadder, NestedSourcesAreMergedAfterTheLadder) {
  DataHome h;
  {
    auto c = test::open_library_file(h.library());
    run_scripts(c, scripts_up_to(12));
    exec(c, kCreateExcludedFolders);
    exec(c, "INSERT INTO folders (id, path, added_at) VALUES (1, '/a', 0), (2, '/a/b', 0), (3, '/a/b/c', 0)");
    exec(c,
         "INSERT INTO files (id, folder_id, path, name, date_added) VALUES "
         "(1, 2, '/a/b/x.wav', 'x.wav', 0), (2, 3, '/a/b/c/y.wav', 'y.wav', 0)");
  }
  auto c = startup::open_library_connection();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(rows(*c, "SELECT id, path FROM folders"), Rows{"1|/a"});
  EXPECT_EQ(rows(*c, "SELECT id, folder_id FROM files ORDER BY id"), (Rows{"1|1", "2|1"}));
}

TEST(MigrateLadder, AFailingMergeIsReportedAndStartUpGoesOn) {
  DataHome h;
  {
    auto c = test::open_library_file(h.library());
    run_scripts(c, scripts_up_to(12));
    exec(c, kCreateExcludedFolders);
    exec(c, "INSERT INTO folders (id, path, added_at) VALUES (1, '/a', 0), (2, '/a/b', 0)");
    exec(c, "CREATE TRIGGER keep_folders BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'folders are kept'); END");
  }
  testing::internal::CaptureStderr();
  auto c = startup::open_library_connection();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(err, "Не удалось слить вложенные корни источников: folders are kept\n");
  EXPECT_EQ(rows(*c, "SELECT path FROM folders ORDER BY path"), (Rows{"/a", "/a/b"}));
  EXPECT_EQ(read_user_version(*c).value(), 12);
}

}  // namespace
}  // namespace tolvy::db
