/*
 * Checks the filter choices and counts that query_filter_options gives for a scope of files,
 * partly against written-out values and partly against a separate reference query. A Scope carries
 * the arguments, options() and reference() run the two implementations on it, and expect_same
 * compares the answers facet by facet. The small fixture library supplies the literal
 * expectations, while the odd-typed rows and a generated library of 800 files lean on agreement
 * with the reference. The last test goes through the command layer, which takes the database lock
 * itself.
 */
#include "catalogue/filter_options.h"

#include <gtest/gtest.h>

#include <random>

#include "commands/files_query.h"
#include "support/catalogue_fixture.h"
#include "support/catalogue_reference.h"
#include "support/library.h"

namespace tolvy {
// For readable failures and whole-record comparisons.
bool operator==(const TagCount& a, const TagCount& b) {
  // The id counts as well, so a tag with the right name and count but the wrong id still fails a
  // comparison.
  return a.id == b.id && a.name == b.name && a.count == b.count;
}
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TagCount.
void PrintTo(const TagCount& t, std::ostream* os) { *os << "{" << t.id << ", " << t.name << ", " << t.count << "}"; }
}  // namespace tolvy

namespace tolvy::catalogue {
namespace {

using OptI = std::optional<std::int64_t>;
using OptS = std::optional<std::string>;

// The four arguments of one call.
struct Scope {
  // An empty optional means the argument is not given. Designated initialisers must follow the
  // order of declaration, so reordering these fields breaks the scope lists below.
  OptI folder_id{};
  OptS subdir_path{};
  OptS search{};
  OptS sidebar{};
};

// Separate expectations let one run report each facet that differs, and the label tells which
// scope it came from.
void expect_same(const FilterOptions& got, const FilterOptions& want, const std::string& what) {
  EXPECT_EQ(got.categories, want.categories) << what;
  EXPECT_EQ(got.sample_rates, want.sample_rates) << what;
  EXPECT_EQ(got.bit_depths, want.bit_depths) << what;
  EXPECT_EQ(got.channels, want.channels) << what;
  EXPECT_EQ(got.duration_counts, want.duration_counts) << what;
  EXPECT_EQ(got.size_counts, want.size_counts) << what;
  EXPECT_EQ(got.bpm_values, want.bpm_values) << what;
  EXPECT_EQ(got.tags, want.tags) << what;
}

// ASSERT macros need a function returning void, so a failure is recorded with EXPECT and a default
// answer lets the test go on.
FilterOptions options(db::Connection& conn, const Scope& s) {
  auto o = query_filter_options(conn, s.folder_id, s.subdir_path, s.search, s.sidebar);
  EXPECT_TRUE(o.ok()) << o.error();
  return o.ok() ? o.value() : FilterOptions{};
}

// Checks its own result as options() does. If both queries failed, their default answers would
// compare equal, but the two recorded errors would still fail the test.
FilterOptions reference(db::Connection& conn, const Scope& s) {
  auto o = test::reference_filter_options(conn, s.folder_id, s.subdir_path, s.search, s.sidebar);
  EXPECT_TRUE(o.ok()) << o.error();
  return o.ok() ? o.value() : FilterOptions{};
}

TEST(FilterOptions, EmptyLibraryHasEmptyListsAndZeroCounts) {
  auto conn = test::open_memory_library();
  const FilterOptions o = options(conn, {});
  EXPECT_TRUE(o.categories.empty());
  EXPECT_TRUE(o.sample_rates.empty());
  EXPECT_TRUE(o.bit_depths.empty());
  EXPECT_TRUE(o.channels.empty());
  // The counts are fixed arrays with one slot per bracket, so no files means five and four zeros,
  // not empty lists.
  EXPECT_EQ(o.duration_counts, (std::array<std::int64_t, 5>{0, 0, 0, 0, 0}));
  EXPECT_EQ(o.size_counts, (std::array<std::int64_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(o.bpm_values.empty());
  EXPECT_TRUE(o.tags.empty());
}

class FixtureOptions : public ::testing::Test {
 protected:
  FixtureOptions() : conn_(test::open_memory_library()), lib_(test::make_catalogue_library(conn_)) {}
  // Must stay declared before lib_: members are initialised in declaration order, and lib_ is
  // built by filling this connection.
  db::Connection conn_;
  test::CatalogueLibrary lib_;
};

TEST_F(FixtureOptions, WholeLibraryOfPresentFiles) {
  const FilterOptions o = options(conn_, {});
  EXPECT_EQ(o.categories, (std::vector<std::string>{"bd", "ch", "fx", "loop", "none", "sd", "vox"}));
  EXPECT_EQ(o.sample_rates, (std::vector<std::int64_t>{22050, 44100, 48000, 96000, 192000}));
  EXPECT_EQ(o.bit_depths, (std::vector<std::int64_t>{8, 12, 16, 24, 32}));
  EXPECT_EQ(o.channels, (std::vector<std::int64_t>{1, 2, 4, 6}));
  // 1.0 s and 30.0 s open their brackets; so do 102400 and 10485760 bytes.
  EXPECT_EQ(o.duration_counts, (std::array<std::int64_t, 5>{3, 1, 2, 2, 1}));
  EXPECT_EQ(o.size_counts, (std::array<std::int64_t, 4>{2, 3, 3, 1}));
  EXPECT_EQ(o.bpm_values, (std::vector<double>{90.0, 120.0, 128.5, 140.0}));
  // Equal counts by name; a tag carried only by a missing file is not listed.
  EXPECT_EQ(o.tags, (std::vector<TagCount>{{lib_.tag("drums"), "drums", 4},
                                           {lib_.tag("loops"), "loops", 2},
                                           {lib_.tag("picks"), "picks", 2}}));
}

TEST_F(FixtureOptions, ScopeComesFromTheFourArgumentsOnly) {
  // This sidebar value replaces the present files with the missing ones, so "relic" appears here
  // although the whole-library list leaves it out.
  const FilterOptions missing = options(conn_, {.sidebar = "missing"});
  EXPECT_EQ(missing.categories, (std::vector<std::string>{"bd", "none"}));
  EXPECT_EQ(missing.tags, (std::vector<TagCount>{{lib_.tag("drums"), "drums", 1}, {lib_.tag("relic"), "relic", 1}}));

  const FilterOptions favourites = options(conn_, {.sidebar = "favorites"});
  EXPECT_EQ(favourites.categories, (std::vector<std::string>{"bd", "loop", "vox"}));

  const FilterOptions drums = options(conn_, {.subdir_path = "/samples/main/Drums/"});
  EXPECT_EQ(drums.categories, (std::vector<std::string>{"bd", "ch", "sd"}));
  EXPECT_EQ(drums.bpm_values, (std::vector<double>{120.0}));

  // Folder and search narrow the scope together, and tag counts follow it: "drums" falls from 4 in
  // the whole library to 1.
  const FilterOptions second = options(conn_, {.folder_id = lib_.second_folder, .search = "\"kick 01\""});
  EXPECT_EQ(second.categories, (std::vector<std::string>{"bd"}));
  EXPECT_EQ(second.tags, (std::vector<TagCount>{{lib_.tag("drums"), "drums", 1}}));

  // A search without terms leaves the scope to the folder and the sidebar.
  expect_same(options(conn_, {.search = " \u00A0 "}), options(conn_, {}), "spaces-only search");
  // These words change nothing, and "Missing" shows that the sidebar value is matched with its
  // case.
  for (const char* word : {"all", "duplicates", "Missing"}) {
    expect_same(options(conn_, {.sidebar = std::string(word)}), options(conn_, {}), word);
  }
}

TEST_F(FixtureOptions, AgreesWithOneStatementPerFacet) {
  // An empty subdir_path is a different argument from an absent one, so both are compared with the
  // reference.
  const Scope scopes[] = {
      {},
      {.sidebar = "missing"},
      {.sidebar = "withComments"},
      {.sidebar = "favorites"},
      {.folder_id = lib_.main_folder},
      {.folder_id = lib_.main_folder, .subdir_path = "/samples/main/Loops"},
      {.subdir_path = "/samples/main"},
      {.subdir_path = ""},
      {.search = "kick"},
      {.search = "\"Kick 01.WAV\" 100%", .sidebar = "withComments"},
      {.folder_id = 999},
  };
  int i = 0;
  for (const auto& s : scopes) expect_same(options(conn_, s), reference(conn_, s), "scope " + std::to_string(i++));
}

TEST_F(FixtureOptions, ValuesOfOtherTypesAreReadAsTheStatementsReadThem) {
  // Values no writer of this application stores, but the columns admit: the
  // one-pass reading must place them exactly as the per-facet statements do.
  const std::int64_t main = lib_.main_folder;
  // The values are pasted in as SQL, so text needs its own quotes, and columns must not be empty
  // because a comma stands before it.
  auto add = [&](const std::string& name, const std::string& columns, const std::string& values) {
    test::exec_sql(conn_, "INSERT INTO files (folder_id, path, name, date_added, " + columns + ") VALUES (" +
                              std::to_string(main) + ", '/samples/main/Odd/" + name + "', '" + name + "', 1, " +
                              values + ")");
  };
  add("a.wav", "duration, file_size, sample_rate, bit_depth, channels, bpm",
      "'long', X'00', 44100.5, 'deep', 2.5, 'fast'");
  add("b.wav", "duration, file_size, bpm", "X'01', 'huge', 77");
  add("c.wav", "duration, file_size, bit_depth", "-1, 3.5, -8");
  // Both values lie just below a bracket edge, 30 seconds and 10485760 bytes, so rounding either
  // one up would move the file a bracket too far.
  add("d.wav", "duration, file_size", "29.999999, 10485759.5");
  // Tag 424242 has no row of its own, so the link can be stored only while foreign keys are off.
  // They are switched on again straight after.
  test::exec_sql(conn_, "PRAGMA foreign_keys = OFF; INSERT INTO file_tags (file_id, tag_id) SELECT id, 424242 "
                        "FROM files WHERE name = 'a.wav'; PRAGMA foreign_keys = ON;");
  const FilterOptions got = options(conn_, {.subdir_path = "/samples/main"});
  expect_same(got, reference(conn_, {.subdir_path = "/samples/main"}), "odd values");
  // SQLite sorts text and blobs after all numbers, so a.wav and b.wav join the one file already in
  // the last bracket: 1 + 2 = 3. The sizes below work the same way.
  EXPECT_EQ(got.duration_counts[4], 3);  // loop128, and the text and blob durations
  EXPECT_EQ(got.size_counts[3], 3);      // loop128, and the blob and text sizes
}

TEST_F(FixtureOptions, AFailingStatementFailsTheCommand) {
  // The database refuses a LIKE pattern this long while stepping; no facet
  // list is answered cut short.
  auto o = query_filter_options(conn_, std::nullopt, std::nullopt, std::string(60000, 'x'), std::nullopt);
  // The 60000-byte search exceeds SQLite's default limit of 50000 bytes for a LIKE pattern.
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "LIKE or GLOB pattern too complex");
}

TEST(FilterOptions, GeneratedLibraryAgreesWithOneStatementPerFacet) {
  auto conn = test::open_memory_library();
  // The fixed seed gives one build the same library on each run, so a failure can be repeated.
  // Adding or removing a draw shifts the ones after it.
  std::mt19937 rng(5);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  const std::int64_t a = test::insert_folder(conn, "/g/a");
  const std::int64_t b = test::insert_folder(conn, "/g/b");
  std::vector<std::int64_t> tags;
  for (int t = 0; t < 6; ++t) tags.push_back(test::insert_tag(conn, "tag" + std::to_string(t)));
  const char* categories[] = {"bd", "sd", "none", "fx", "pad"};
  for (int i = 0; i < 800; ++i) {
    test::FileRow r;
    r.folder_id = i % 3 == 0 ? b : a;
    // The index keeps each path unique, for example "/g/a/x/1 kick.wav" for i = 1.
    r.path = std::string(r.folder_id == a ? "/g/a/" : "/g/b/") + (chance(50) ? "x/" : "y/") + std::to_string(i) +
             (chance(50) ? " kick.wav" : " loop.WAV");
    // Whole hundredths from 0.00 to 39.99, so exact bracket edges such as 1.0 and 30.0 can be
    // drawn.
    r.duration = chance(10) ? std::nullopt : std::optional<double>(static_cast<double>(rng() % 4000) / 100.0);
    r.file_size = chance(10) ? std::nullopt : std::optional<std::int64_t>(rng() % 20000000);
    // The second branch gives multiples of 8000 from 0 to 96000, so a stored zero occurs as well
    // as NULL.
    r.sample_rate = chance(10) ? std::nullopt : std::optional<std::int64_t>(chance(50) ? 44100 : 8000 * (rng() % 13));
    r.bit_depth = chance(10) ? std::nullopt : std::optional<std::int64_t>(8 * (1 + rng() % 4));
    r.channels = chance(10) ? std::nullopt : std::optional<std::int64_t>(rng() % 8);
    r.bpm = chance(40) ? std::nullopt : std::optional<double>(60.0 + static_cast<double>(rng() % 200) / 2.0);
    // NULL and the stored text "none" both occur, so the two implementations must also agree on
    // how they are listed.
    r.category = chance(10) ? std::nullopt : std::optional<std::string>(categories[rng() % 5]);
    r.is_favorite = chance(20) ? 1 : 0;
    // NULL, empty and filled comments are mixed to exercise the "withComments" scope.
    r.comment = chance(10) ? std::nullopt : std::optional<std::string>(chance(20) ? "c" : "");
    r.is_missing = chance(10) ? 1 : 0;
    const std::int64_t id = test::insert_file(conn, r);
    for (auto t : tags) {
      if (chance(25)) test::link_tag(conn, id, t);
    }
  }
  const Scope scopes[] = {
      {},
      {.sidebar = "missing"},
      {.sidebar = "favorites"},
      {.sidebar = "withComments"},
      {.folder_id = a},
      {.folder_id = b, .subdir_path = "/g/b/x"},
      {.subdir_path = "/g/a/y/"},
      {.search = "kick"},
      {.search = "\"1 kick\" 7"},
      {.folder_id = a, .search = "loop", .sidebar = "favorites"},
  };
  int i = 0;
  for (const auto& s : scopes) expect_same(options(conn, s), reference(conn, s), "scope " + std::to_string(i++));
}

TEST(FilterOptions, CommandLocksAndAnswersThePoisonedText) {
  auto db = test::make_app_db();
  {
    // The inner block releases the lock before the command below takes it for itself.
    auto lock = db->lock();
    test::make_catalogue_library(lock->conn());
  }
  auto o = commands::get_filter_options(std::nullopt, std::nullopt, std::nullopt, std::string("missing"), *db);
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o->categories, (std::vector<std::string>{"bd", "none"}));
  // Poisoning has to follow the successful call, since from here on the command answers with the
  // kPoisoned error instead of options.
  db->poison();
  auto refused = commands::get_filter_options(std::nullopt, std::nullopt, std::nullopt, std::nullopt, *db);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kPoisoned);
}

}  // namespace
}  // namespace tolvy::catalogue
