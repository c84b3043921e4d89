/*
 * Checks where the library database is looked for, what opening it sets up or repairs, which error
 * a failed step gives, and how a database in the legacy folder is moved. Apart from the table of
 * data folders, the tests build a DataHome, whose temporary folder becomes XDG_DATA_HOME, prepare
 * files in it and then call the start-up functions, which find them through the environment.
 * Results are read back through SQL and the file system. Preparing connections often sit in inner
 * blocks, because they must be closed before start-up opens or moves the same file.
 */
#include "startup/library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/location.h"
#include "db/migrate.h"
#include "db/schema.h"
#include "startup/startup.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/sql_rows.h"
#include "support/temp.h"

namespace tolvy::db {
namespace {

namespace fs = std::filesystem;

using test::Rows;
using test::rows;

// The stored SQL text is part of the row, so a changed column shows as well as a new table.
// Sorting by type and name lets two snapshots be compared as plain lists.
const char* kSchemaQuery = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name";

// The ASSERT ends just this helper, not the calling test, so after a failed insert the test runs
// on and fails again at its own checks.
void add_folder_row(Connection& c, const std::string& path) {
  auto st = c.prepare("INSERT INTO folders (path, added_at) VALUES (?1, 0)");
  st->bind(1, path);
  ASSERT_TRUE(st->run().ok());
}

// Keeps committed rows in the log when the connection closes.
void keep_log_on_close(Connection& c) {
  // SQLite normally checkpoints and deletes the log when the last connection closes. The setting
  // belongs to one connection, so whichever connection may close last needs it.
  ASSERT_EQ(sqlite3_db_config(c.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
}

// Opens the file directly instead of through start-up, so that looking at the legacy database does
// not set off the move under test.
Rows folder_paths_in(const fs::path& file) {
  auto c = Connection::open(file.string());
  return rows(*c, "SELECT path FROM folders ORDER BY path");
}

// The order of the members matters: xdg is initialised from tmp, so tmp has to come first. The
// current and the legacy folder are siblings below it. Declare a DataHome before the connections
// that use it, so that they are destroyed first.
struct DataHome {
  test::TempDir tmp;
  test::ScopedEnv xdg{"XDG_DATA_HOME", tmp.str()};
  fs::path data() const { return tmp / "Tolvy"; }
  fs::path library() const { return data() / "library.db"; }
  fs::path legacy_folder() const { return tmp / "Wendrake"; }
  fs::path legacy() const { return legacy_folder() / "library.db"; }
};

TEST(DbLocation, DataFolderFollowsTheEnvironment) {
  test::TempDir home;
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;  // empty: no folder
  };
  // An empty or relative XDG_DATA_HOME counts as unset and HOME decides; an absolute one is enough
  // without HOME. With neither usable there is no folder to fall back on, which the empty expected
  // string marks.
  const Case cases[] = {
      {"xdg set", "/x/share", home.str(), "/x/share/Tolvy"},
      {"xdg with trailing slash", "/x/share/", home.str(), "/x/share/Tolvy"},
      {"xdg empty", "", home.str(), home.str() + "/.local/share/Tolvy"},
      {"xdg unset", std::nullopt, home.str(), home.str() + "/.local/share/Tolvy"},
      {"xdg relative is ignored", "rel/share", home.str(), home.str() + "/.local/share/Tolvy"},
      {"xdg without home", "/x/share", std::nullopt, "/x/share/Tolvy"},
      {"neither", std::nullopt, std::nullopt, ""},
      {"both empty", "", "", ""},
  };
  for (const auto& k : cases) {
    // The cases tell an unset variable from an empty one, which the string given to ScopedEnv
    // cannot express, so setenv and unsetenv put the exact state in place afterwards.
    test::ScopedEnv xdg("XDG_DATA_HOME", "");
    test::ScopedEnv h("HOME", "");
    if (k.xdg) setenv("XDG_DATA_HOME", k.xdg->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    if (k.home) setenv("HOME", k.home->c_str(), 1);
    else unsetenv("HOME");
    auto d = data_dir();
    if (k.expected.empty()) {
      ASSERT_FALSE(d.ok()) << k.name;
      // rfind with position 0 can match at the start alone, so this is a prefix test that leaves
      // the rest of the message open.
      EXPECT_EQ(d.error().rfind("Не удалось определить домашнюю директорию", 0), 0u) << d.error();
      // Opening must pass the error of data_dir on unchanged, without a prefix of its own.
      auto open = startup::open_library_connection();
      ASSERT_FALSE(open.ok());
      EXPECT_EQ(open.error(), d.error()) << k.name;
    } else {
      ASSERT_TRUE(d.ok()) << k.name << ": " << d.error();
      EXPECT_EQ(d->string(), k.expected) << k.name;
      EXPECT_EQ(database_path()->string(), k.expected + "/library.db") << k.name;
    }
  }
  // The legacy path is derived from the data folder by replacing its last component:
  // /x/share/Tolvy leads to /x/share/Wendrake/library.db.
  EXPECT_EQ(legacy_database_path("/x/share/Tolvy"), fs::path("/x/share/Wendrake/library.db"));
}

TEST(DbOpen, FirstStartCreatesTheFolderAndACurrentLibrary) {
  DataHome h;
  ASSERT_FALSE(fs::exists(h.data()));
  auto c = startup::open_library_connection();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(fs::is_regular_file(h.library()));
  EXPECT_EQ(rows(*c, "PRAGMA user_version"), Rows{"12"});
  // WAL mode is stored in the database file, while the busy timeout, foreign keys and the map size
  // belong to a connection and have to be set at each open.
  EXPECT_EQ(rows(*c, "PRAGMA journal_mode"), Rows{"wal"});
  EXPECT_EQ(rows(*c, "PRAGMA busy_timeout"), Rows{"5000"});
  EXPECT_EQ(rows(*c, "PRAGMA foreign_keys"), Rows{"1"});
  // 1073741824 bytes are 1024 * 1024 * 1024, one GiB.
  EXPECT_EQ(rows(*c, "PRAGMA mmap_size"), Rows{"1073741824"}) << "reads go through the memory map";
  EXPECT_EQ(rows(*c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), Rows{"6"});
  EXPECT_FALSE(fs::exists(h.legacy_folder()));
}

TEST(DbOpen, ReopeningACurrentLibraryChangesNothing) {
  DataHome h;
  // Lives outside the block so that the snapshot outlasts the connection, which must be closed
  // before the library is opened again.
  Rows schema;
  {
    auto c = startup::open_library_connection();
    ASSERT_TRUE(c.ok()) << c.error();
    add_folder_row(*c, "/samples");
    schema = rows(*c, kSchemaQuery);
  }
  for (int open = 0; open < 2; ++open) {
    auto c = startup::open_library_connection();
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(rows(*c, kSchemaQuery), schema);
    EXPECT_EQ(rows(*c, "PRAGMA user_version"), Rows{"12"});
    EXPECT_EQ(rows(*c, "SELECT path FROM folders"), Rows{"/samples"});
  }
}

TEST(DbOpen, CurrentLibrariesOfLaterVersionsOpen) {
  struct Case {
    int found;
    int left;
  };
  // 13 and 14 move on to 15; later builds' numbers are kept.
  const Case cases[] = {{12, 12}, {13, 15}, {14, 15}, {15, 15}, {20, 20}};
  for (const auto& k : cases) {
    DataHome h;
    Rows schema;
    {
      // The file gets the current schema and then just another version number, so the number alone
      // decides what opening does, and the schema must come out the same.
      auto c = test::make_library_file(h.library());
      ASSERT_TRUE(write_user_version(c, k.found).ok());
      schema = rows(c, kSchemaQuery);
    }
    // The second open starts from what the first one left: 13 becomes 15, and 15 must then stay
    // 15.
    for (int open = 0; open < 2; ++open) {
      auto c = startup::open_library_connection();
      ASSERT_TRUE(c.ok()) << k.found << ": " << c.error();
      EXPECT_EQ(rows(*c, "PRAGMA user_version"), Rows{std::to_string(k.left)}) << k.found;
      EXPECT_EQ(rows(*c, kSchemaQuery), schema) << k.found;
    }
  }
}

TEST(DbOpen, ExcludedFoldersTableIsAddedWhenMissing) {
  DataHome h;
  {
    auto c = test::make_library_file(h.library());
    // The version still says 12 after the drop, so a check of the number alone would not notice
    // the missing table.
    ASSERT_TRUE(c.execute_batch("DROP TABLE excluded_folders").ok());
  }
  auto c = startup::open_library_connection();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(rows(*c, "SELECT sql FROM sqlite_master WHERE name = 'excluded_folders'"),
            Rows{"CREATE TABLE excluded_folders (path TEXT PRIMARY KEY, excluded_at INTEGER NOT NULL)"});
  EXPECT_EQ(rows(*c, "PRAGMA user_version"), Rows{"12"});
}

TEST(DbOpen, EachFailureNamesItsStep) {
  struct Case {
    const char* name;
    void (*prepare)(const DataHome&);
    std::string expected;
  };
  const Case cases[] = {
      {"data folder is a file", [](const DataHome& h) { test::write_file(h.data(), "x"); },
       "Не удалось создать директорию Tolvy: "},
      {"library is a folder", [](const DataHome& h) { fs::create_directories(h.library()); },
       "Не удалось открыть базу данных: unable to open database file"},
      {"library is not a database",
       [](const DataHome& h) { test::write_file(h.library(), std::string(4096, 'x')); },
       "Не удалось применить PRAGMA: file is not a database"},
      {"version past 7 without a files table",
       [](const DataHome& h) {
         // With foreign keys on, DROP TABLE first deletes the rows and applies the foreign key
         // rules of other tables. Switching them off limits the change to the missing table.
         auto c = test::make_library_file(h.library());
         ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys = OFF; DROP TABLE files;").ok());
       },
       "Ошибка при применении миграций БД: no such table: files"},
  };
  for (const auto& k : cases) {
    DataHome h;
    k.prepare(h);
    auto c = startup::open_library_connection();
    ASSERT_FALSE(c.ok()) << k.name;
    EXPECT_EQ(c.error().rfind(k.expected, 0), 0u) << k.name << ": " << c.error();
  }
}

TEST(DbOpen, SetupAbortsWhenTheLibraryCannotBeOpened) {
  // In this style the child process runs the test again from its start instead of continuing from
  // a fork, which suits a program that may have other threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DataHome h;
  test::write_file(h.data(), "x");
  test::FakePlatform platform;
  App app(platform);
  EXPECT_DEATH(setup_app(app), "Tolvy");
}

TEST(DbOpen, SetupRegistersTheLibraryAndIdleJobFlags) {
  DataHome h;
  test::FakePlatform platform;
  App app(platform);
  setup_app(app);
  auto db = app.state.get<AppDb>();
  auto scan = app.state.get<ScanState>();
  ASSERT_TRUE(db && scan);
  // The start-up ACID back-fill claims the new library (13) and, finding no
  // file, gives the job slot back without a word.
  auto version = [&db] {
    // The guard is released when the lambda returns, so the job can take the database between two
    // polls. A failed lock gives no rows, which does not equal 13, and the loop goes on.
    auto g = db->lock();
    return g.ok() ? rows(g->conn(), "PRAGMA user_version") : Rows{};
  };
  while (version() != Rows{"13"} || scan->running->load()) std::this_thread::yield();
  EXPECT_FALSE(scan->cancel->load());
  // Checked after the wait for the idle job, so an event sent while it ran would be seen here.
  EXPECT_TRUE(platform.events().empty());
  auto guard = db->lock();
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(rows(guard->conn(), "SELECT file FROM pragma_database_list WHERE name = 'main'"),
            Rows{h.library().string()});
}

// --- The one-time move from the legacy folder ---

TEST(DbLegacyMove, MovesTheFileAndRemovesTheEmptyFolder) {
  DataHome h;
  {
    // Leaving the block closes the connection, which folds the log into the main file; the move
    // then has a single file to deal with.
    auto c = test::make_library_file(h.legacy());
    add_folder_row(c, "/old");
  }
  auto c = startup::open_library_connection();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(rows(*c, "SELECT path FROM folders"), Rows{"/old"});
  EXPECT_FALSE(fs::exists(h.legacy_folder()));
}

TEST(DbLegacyMove, OtherFilesKeepTheLegacyFolder) {
  DataHome h;
  { auto c = test::make_library_file(h.legacy()); add_folder_row(c, "/old"); }
  test::write_file(h.legacy_folder() / "notes.txt", "mine");
  auto c = startup::open_library_connection();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(rows(*c, "SELECT path FROM folders"), Rows{"/old"});
  EXPECT_FALSE(fs::exists(h.legacy()));
  EXPECT_EQ(test::read_file(h.legacy_folder() / "notes.txt"), "mine");
}

TEST(DbLegacyMove, RowsStillInTheWriteAheadLogArrive) {
  DataHome h;
  {
    auto c = test::make_library_file(h.legacy());
    keep_log_on_close(c);
    add_folder_row(c, "/in-log");
  }
  ASSERT_GT(fs::file_size(fs::path(h.legacy().string() + "-wal")), 0u);
  // Precondition: the main file alone does not hold the row.
  {
    // The copy goes to a folder of its own without the log, because SQLite would read a log lying
    // beside the file and find the row.
    test::TempDir probe;
    fs::copy_file(h.legacy(), probe / "main.db");
    auto c = Connection::open((probe / "main.db").string());
    // The table itself may still exist in the log alone. Counting its rows would then fail, so the
    // schema is asked first.
    if (rows(*c, "SELECT 1 FROM sqlite_master WHERE name = 'folders'") == Rows{"1"}) {
      EXPECT_EQ(rows(*c, "SELECT COUNT(*) FROM folders"), Rows{"0"});
    }
  }
  auto c = startup::open_library_connection();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(rows(*c, "SELECT path FROM folders"), Rows{"/in-log"});
  EXPECT_EQ(rows(*c, "PRAGMA user_version"), Rows{"12"});
  EXPECT_FALSE(fs::exists(h.legacy_folder()));
}

TEST(DbLegacyMove, ALogThatCannotBeCheckpointedTravelsWithTheFile) {
  DataHome h;
  auto writer = test::make_library_file(h.legacy());
  keep_log_on_close(writer);
  add_folder_row(writer, "/before");
  // A reader holding an older snapshot stops the checkpoint short of the
  // newer row, which then exists only in the log.
  auto reader = Connection::open(h.legacy().string()).value();
  keep_log_on_close(reader);
  // BEGIN takes no snapshot yet; the SELECT that follows does. Without that read the reader would
  // not hold back the checkpoint.
  ASSERT_TRUE(reader.execute_batch("BEGIN").ok());
  ASSERT_EQ(rows(reader, "SELECT path FROM folders"), Rows{"/before"});
  add_folder_row(writer, "/after");

  // Called directly so that the files can be checked before an open lets SQLite use up the log.
  // The log must arrive under the new database name plus -wal, or SQLite would not find it.
  startup::move_legacy_database(h.data());
  EXPECT_TRUE(fs::exists(h.library()));
  EXPECT_TRUE(fs::exists(h.library().string() + "-wal"));
  EXPECT_FALSE(fs::exists(h.legacy()));
  EXPECT_FALSE(fs::exists(h.legacy().string() + "-wal"));
  (void)reader.execute_batch("ROLLBACK");
  // Both connections are given up before the library is opened. Since both keep the log on close,
  // the row /after still has to be read from it.
  reader = Connection();
  writer = Connection();

  auto c = startup::open_library_connection();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(rows(*c, "SELECT path FROM folders ORDER BY path"), (Rows{"/after", "/before"}));
}

TEST(DbLegacyMove, NothingMovesWhenBothExist) {
  DataHome h;
  { auto c = test::make_library_file(h.legacy()); add_folder_row(c, "/old"); }
  { auto c = test::make_library_file(h.library()); add_folder_row(c, "/new"); }
  // Comparing bytes also catches a write that leaves the rows alone. The comparison comes before
  // folder_paths_in, which opens the file through SQLite.
  const std::string legacy_bytes = test::read_file(h.legacy());
  auto c = startup::open_library_connection();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(rows(*c, "SELECT path FROM folders"), Rows{"/new"});
  EXPECT_EQ(test::read_file(h.legacy()), legacy_bytes);
  EXPECT_EQ(folder_paths_in(h.legacy()), Rows{"/old"});
}

TEST(DbLegacyMove, ARenameAcrossFileSystemsFallsBackToACopy) {
  // The data folder is a link to a folder on another file system, so the
  // rename fails with EXDEV.
  std::string templ = "/dev/shm/tolvy-test-XXXXXX";
  if (!fs::is_directory("/dev/shm") || !mkdtemp(templ.data())) GTEST_SKIP() << "no /dev/shm";
  // Removes the folder on the early returns below too. It is declared before the DataHome and the
  // connection, so it runs after they are gone, and the error_code overload keeps the destructor
  // from throwing.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { std::error_code ec; fs::remove_all(p, ec); }
  } cleanup{templ};
  DataHome h;
  struct stat a {}, b {};
  ASSERT_EQ(stat(templ.c_str(), &a), 0);
  ASSERT_EQ(stat(h.tmp.str().c_str(), &b), 0);
  // On one file system the rename would succeed and the copy would not be tried.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
  fs::create_directory_symlink(templ, h.data());
  {
    auto c = test::make_library_file(h.legacy());
    // The row may still be in the log when the copy is made, so copying the main file alone could
    // lose it.
    keep_log_on_close(c);
    add_folder_row(c, "/old");
  }

  testing::internal::CaptureStderr();
  auto c = startup::open_library_connection();
  // The capture ends before the first ASSERT, which could otherwise return with stderr still
  // redirected.
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(rows(*c, "SELECT path FROM folders"), Rows{"/old"});
  EXPECT_TRUE(fs::exists(fs::path(templ) / "library.db"));
  EXPECT_FALSE(fs::exists(fs::path(templ) / "library.db.partial"));
  EXPECT_TRUE(fs::exists(h.legacy()));  // the copy keeps the original
  EXPECT_EQ(folder_paths_in(h.legacy()), Rows{"/old"});
  EXPECT_NE(said.find("скопирована"), std::string::npos) << said;
  EXPECT_NE(said.find(h.legacy().string()), std::string::npos) << said;
}

TEST(DbLegacyMove, NoLegacyDatabaseMeansNoLegacyFolder) {
  DataHome h;
  startup::move_legacy_database(h.data());
  EXPECT_FALSE(fs::exists(h.data()));
  EXPECT_FALSE(fs::exists(h.legacy_folder()));
}

}  // namespace
}  // namespace tolvy::db
