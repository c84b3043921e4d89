/*
 * Checks the sidebar counts, the library totals and the per-folder file counts on an empty
 * library, a fixed fixture, a generated library and through the command layer. Folder counts go
 * through folder_counts once per entry of kPlans, so the plans must agree on one map, keyed by
 * each path exactly as it was asked. The fixture's sidebar numbers are also compared with the
 * length of the file list built for the same filter. The last tests cover a poisoned lock and a
 * value of the wrong column type.
 */
#include "catalogue/counts.h"

#include <gtest/gtest.h>

#include <random>

#include "catalogue/file_query.h"
#include "commands/files_query.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"

namespace tolvy::catalogue {
namespace {

using Counts = std::map<std::string, std::int64_t>;

// A plan may change how counts are computed but not the counts, so the folder tests loop over this
// array; a plan left out of it is not compared.
constexpr FolderCountPlan kPlans[] = {FolderCountPlan::Auto, FolderCountPlan::PerFolder, FolderCountPlan::OnePass};

const char* plan_name(FolderCountPlan p) {
  switch (p) {
    case FolderCountPlan::Auto: return "auto";
    case FolderCountPlan::PerFolder: return "per folder";
    case FolderCountPlan::OnePass: return "one pass";
  }
  return "?";
}

// Returns a map even when the query fails, so it can stand inside EXPECT_EQ. The failure is
// recorded separately, which keeps an error from passing where an empty map is expected.
Counts folder_counts(db::Connection& conn, const std::vector<std::string>& paths, FolderCountPlan plan) {
  auto c = query_folder_file_counts(conn, paths, plan);
  EXPECT_TRUE(c.ok()) << c.error();
  return c.ok() ? c->counts : Counts{};
}

TEST(LibraryCounts, EmptyLibraryCountsZero) {
  auto conn = test::open_memory_library();
  auto sidebar = query_sidebar_counts(conn);
  ASSERT_TRUE(sidebar.ok()) << sidebar.error();
  EXPECT_EQ(sidebar->all, 0);
  EXPECT_EQ(sidebar->favorites, 0);
  EXPECT_EQ(sidebar->with_comments, 0);
  EXPECT_EQ(sidebar->missing, 0);
  auto stats = query_library_stats(conn);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->total_files, 0);
  EXPECT_EQ(stats->total_size, 0);
  // In SQL a SUM over no rows is NULL, so these zeroes need a default in the query.
  EXPECT_EQ(stats->total_duration, 0.0);
  for (auto plan : kPlans) {
    EXPECT_TRUE(folder_counts(conn, {}, plan).empty());
    // An asked folder without files keeps its key with 0; only an empty request gives an empty
    // map.
    EXPECT_EQ(folder_counts(conn, {"/samples"}, plan), (Counts{{"/samples", 0}}));
  }
}

class FixtureCounts : public ::testing::Test {
 protected:
  FixtureCounts() : conn_(test::open_memory_library()), lib_(test::make_catalogue_library(conn_)) {}

  std::size_t list_length(const char* sidebar) {
    FiltersDto f;
    f.sidebar_filter = sidebar;
    auto files = build_file_query(conn_, f);
    EXPECT_TRUE(files.ok()) << files.error();
    return files.ok() ? files->size() : 0;
  }

  // Must stay above lib_: members are built in declaration order, and lib_ is filled through this
  // connection.
  db::Connection conn_;
  test::CatalogueLibrary lib_;
};

TEST_F(FixtureCounts, SidebarNumbersAreTheListLengths) {
  auto c = query_sidebar_counts(conn_);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->all, 10);
  EXPECT_EQ(c->favorites, 3);      // the missing favourite is not counted
  EXPECT_EQ(c->with_comments, 3);  // a blank comment counts, a NULL one does not
  EXPECT_EQ(c->missing, 2);
  EXPECT_EQ(static_cast<std::size_t>(c->all), list_length("all"));
  EXPECT_EQ(static_cast<std::size_t>(c->favorites), list_length("favorites"));
  EXPECT_EQ(static_cast<std::size_t>(c->with_comments), list_length("withComments"));
  EXPECT_EQ(static_cast<std::size_t>(c->missing), list_length("missing"));
}

TEST_F(FixtureCounts, TotalsOfPresentFilesSkipNulls) {
  auto s = query_library_stats(conn_);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->total_files, 10);
  // Nine sizes for ten files: a NULL size adds nothing to the sum, yet its file is still counted.
  EXPECT_EQ(s->total_size, 50000 + 102400 + 80000 + 1048576 + 10485760 + 2000000 + 300000 + 900000 + 5000000);
  EXPECT_NEAR(s->total_duration, 0.5 + 1.0 + 0.99 + 0.2 + 8.0 + 30.0 + 3.0 + 10.0 + 12.5, 1e-9);
}

// One trailing separator is dropped and one is added to form the prefix. "/samples/main/"
// therefore matches like "/samples/main" (8), "/samples/main//" looks for "/samples/main//" and
// finds nothing, and both "" and "/" look for "/" and find all 10.
TEST_F(FixtureCounts, FolderCountsByEveryPlan) {
  struct Case {
    const char* name;
    std::string path;
    std::int64_t count;
  } cases[] = {
      {"source folder, sibling-prefix source not counted", "/samples/main", 8},
      {"trailing separator", "/samples/main/", 8},
      {"two trailing separators keep one", "/samples/main//", 0},
      {"missing files not counted", "/samples/main/Drums", 4},
      {"deeper folder", "/samples/main/Drums/Hats", 1},
      {"the sibling source", "/samples/main 2", 2},
      {"folder of present and missing files", "/samples/main 2/Vox", 1},
      {"parent of both sources", "/samples", 10},
      {"empty path: paths beginning with a separator", "", 10},
      {"the root", "/", 10},
      {"letter case matters", "/samples/Main", 0},
      {"a name prefix is no folder", "/samples/mai", 0},
      {"a file's own path", "/samples/main/Synth/Pad.wav", 0},
  };
  // The paths are asked one by one and then together, because overlapping folders in one call must
  // each get their full count: a file in Drums counts for Drums, for main and for "/samples".
  std::vector<std::string> all_paths;
  Counts all_expected;
  for (const auto& c : cases) {
    all_paths.push_back(c.path);
    all_expected[c.path] = c.count;
    for (auto plan : kPlans) {
      EXPECT_EQ(folder_counts(conn_, {c.path}, plan), (Counts{{c.path, c.count}})) << c.name << ", " << plan_name(plan);
    }
  }
  all_paths.push_back("/samples/main");  // a path sent twice is one key
  for (auto plan : kPlans) EXPECT_EQ(folder_counts(conn_, all_paths, plan), all_expected) << plan_name(plan);
}

TEST(FolderCounts, GeneratedLibraryAgreesWithAPrefixTestInEveryPlan) {
  auto conn = test::open_memory_library();
  // The fixed seed and plain modulo draw the same library on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(3);
  const std::int64_t source = test::insert_folder(conn, "/g");
  // The names crowd around "/g/a/": space and '-' sort before '/', '0' directly after it, and
  // "/g/ab" and "/g/A" differ by a letter or its case. A range comparison with a wrong bound would
  // count one of them.
  const std::vector<std::string> folders = {"/g/a", "/g/a/x", "/g/a/x/deep", "/g/a b", "/g/a-b", "/g/a0", "/g/ab",
                                            "/g/A", "/g/a/y"};
  struct Stored {
    std::string path;
    bool missing;
  };
  std::vector<Stored> stored;
  for (int i = 0; i < 600; ++i) {
    test::FileRow r;
    r.folder_id = source;
    r.path = folders[rng() % folders.size()] + "/" + std::to_string(i) + ".wav";
    r.is_missing = rng() % 7 == 0 ? 1 : 0;
    test::insert_file(conn, r);
    stored.push_back({r.path, r.is_missing == 1});
  }
  std::vector<std::string> candidates = folders;
  candidates.insert(candidates.end(), {"/g", "/g/", "/g/a/", "/g/a//", "", "/", "/g/a/x/deep/", "/h", "/g/a/x/0.wav"});
  for (int round = 0; round < 30; ++round) {
    std::vector<std::string> asked;
    const std::size_t n = 1 + rng() % candidates.size();
    // Draws with repetition, so a path can be asked twice; expected[p] is assigned, not added to,
    // and stays one key.
    for (std::size_t i = 0; i < n; ++i) asked.push_back(candidates[rng() % candidates.size()]);
    Counts expected;
    for (const auto& p : asked) {
      std::string folder = p;
      if (!folder.empty() && folder.back() == '/') folder.pop_back();
      std::int64_t count = 0;
      // rfind with position 0 can match only at the start, which makes it a plain prefix test,
      // independent of the SQL.
      for (const auto& s : stored) count += !s.missing && s.path.rfind(folder + "/", 0) == 0;
      expected[p] = count;
    }
    for (auto plan : kPlans) {
      EXPECT_EQ(folder_counts(conn, asked, plan), expected) << "round " << round << ", " << plan_name(plan);
    }
  }
}

TEST(LibraryCounts, CommandsLockAndAnswerThePoisonedText) {
  auto db = test::make_app_db();
  {
    // The guard ends with this block, before the commands take the lock themselves.
    auto lock = db->lock();
    test::make_catalogue_library(lock->conn());
  }
  auto sidebar = commands::get_sidebar_counts(*db);
  ASSERT_TRUE(sidebar.ok()) << sidebar.error();
  EXPECT_EQ(sidebar->all, 10);
  auto stats = commands::get_stats(*db);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->total_files, 10);
  auto counts = commands::get_folder_file_counts({"/samples/main"}, *db);
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(counts->counts, (Counts{{"/samples/main", 8}}));
  db->poison();
  EXPECT_EQ(commands::get_sidebar_counts(*db).error(), kPoisoned);
  EXPECT_EQ(commands::get_stats(*db).error(), kPoisoned);
  // Even an empty request answers the poisoned text, so the lock is taken before the list is
  // looked at.
  EXPECT_EQ(commands::get_folder_file_counts({}, *db).error(), kPoisoned);
}

TEST(LibraryCounts, DatabaseErrorsAreAnswered) {
  auto conn = test::open_memory_library();
  const std::int64_t folder = test::insert_folder(conn, "/f");
  // SQLite keeps 1.5 as a REAL even in an integer column, which makes the sum REAL too; the reader
  // reports that rather than cutting it to 1.
  test::exec_sql(conn, "INSERT INTO files (folder_id, path, name, date_added, file_size) VALUES (" +
                           std::to_string(folder) + ", '/f/a.wav', 'a.wav', 1, 1.5)");
  auto stats = query_library_stats(conn);
  ASSERT_FALSE(stats.ok());
  EXPECT_EQ(stats.error(),
            "Invalid column type Real at index: 1, name: COALESCE(SUM(file_size), 0) (expected Integer)");
}

}  // namespace
}  // namespace tolvy::catalogue
