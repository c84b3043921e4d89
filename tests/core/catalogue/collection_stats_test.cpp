/*
 * Checks the collection statistics: two lists over fixed ranges (duration, size) and four lists
 * with an item per value found (bit depth, channels, sample rate, category). Tests build an
 * in-memory library, run the query through stats() and compare whole lists, so labels, counts and
 * order must all match. query_collection_stats_by_statements serves as a second way to the same
 * answer, and several tests require both to agree. The last tests cover stored values of the wrong
 * type, and the command over a database that is locked or poisoned.
 */
#include "catalogue/collection_stats.h"

#include <gtest/gtest.h>

#include <random>

#include "commands/files_query.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"

namespace tolvy {
// Both operators stand in the namespace around StatItem so that argument-dependent lookup finds
// them from inside std::vector's comparison and from GoogleTest's printer; in the anonymous
// namespace below they would not be found that way.
bool operator==(const StatItem& a, const StatItem& b) { return a.label == b.label && a.count == b.count; }
void PrintTo(const StatItem& s, std::ostream* os) { *os << "{\"" << s.label << "\", " << s.count << "}"; }
}  // namespace tolvy

namespace tolvy::catalogue {
namespace {

using Items = std::vector<StatItem>;

// The labels as bytes: U+2013 EN DASH is E2 80 93, U+2265 is E2 89 A5.
const std::string kDash = "\xE2\x80\x93";
const std::string kAtLeast = "\xE2\x89\xA5";

// Expected duration list, shortest range first. All five items are present even at a count of
// zero, because the query reports empty ranges too.
Items durations(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e) {
  // The dash is joined on as a separate string because a hex escape takes in every hex digit after
  // it: "\x93" followed directly by "3 s" in one literal would be read as \x933.
  return {{"< 1 s", a}, {"1" + kDash + "3 s", b}, {"3" + kDash + "10 s", c}, {"10" + kDash + "30 s", d},
          {kAtLeast + " 30 s", e}};
}

Items sizes(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  return {{"< 100 KB", a}, {"100 KB" + kDash + "1 MB", b}, {"1" + kDash + "10 MB", c}, {kAtLeast + " 10 MB", d}};
}

// ASSERT_ macros need a void function, so a failed query is recorded with EXPECT and an empty
// result is returned. The caller's comparisons then run without reading a missing value.
CollectionStats stats(db::Connection& conn) {
  auto s = query_collection_stats(conn);
  EXPECT_TRUE(s.ok()) << s.error();
  return s.ok() ? s.value() : CollectionStats{};
}

void expect_same(const CollectionStats& a, const CollectionStats& b, const std::string& what) {
  EXPECT_EQ(a.duration, b.duration) << what;
  EXPECT_EQ(a.bit_depth, b.bit_depth) << what;
  EXPECT_EQ(a.channels, b.channels) << what;
  EXPECT_EQ(a.sample_rate, b.sample_rate) << what;
  EXPECT_EQ(a.size, b.size) << what;
  EXPECT_EQ(a.categories, b.categories) << what;
}

// A library of present files with the given facts, one file per entry.
struct Facts {
  // An unset fact is stored as NULL. Category alone defaults to a real value, "none", so a test
  // has to pass std::nullopt to get a NULL category.
  std::optional<std::int64_t> bit_depth{};
  std::optional<std::int64_t> channels{};
  std::optional<std::int64_t> sample_rate{};
  std::optional<std::string> category = "none";
};

// Files are named by their position, /s/0.wav, /s/1.wav and so on. Tests that later change one row
// rely on this numbering.
db::Connection library_of(const std::vector<Facts>& facts) {
  db::Connection conn = test::open_memory_library();
  const std::int64_t folder = test::insert_folder(conn, "/s");
  int i = 0;
  for (const auto& f : facts) {
    test::FileRow r;
    r.folder_id = folder;
    r.path = "/s/" + std::to_string(i++) + ".wav";
    r.bit_depth = f.bit_depth;
    r.channels = f.channels;
    r.sample_rate = f.sample_rate;
    r.category = f.category;
    test::insert_file(conn, r);
  }
  return conn;
}

// Shows the difference between the two kinds of list: ranges stay with zero counts, while value
// lists have no items at all when there are no files.
TEST(CollectionStats, EmptyLibraryHasZeroRangesAndNoItems) {
  auto conn = test::open_memory_library();
  const CollectionStats s = stats(conn);
  EXPECT_EQ(s.duration, durations(0, 0, 0, 0, 0));
  EXPECT_EQ(s.size, sizes(0, 0, 0, 0));
  EXPECT_TRUE(s.bit_depth.empty());
  EXPECT_TRUE(s.channels.empty());
  EXPECT_TRUE(s.sample_rate.empty());
  EXPECT_TRUE(s.categories.empty());
}

// The value lists each add up to 10, while duration and size add up to 9 each: a NULL is counted
// as "Unknown" or "Other" in the former and left out of the latter.
TEST(CollectionStats, StandardLibrary) {
  auto conn = test::open_memory_library();
  test::make_catalogue_library(conn);
  const CollectionStats s = stats(conn);
  // 1.0 s, 30.0 s, 102400 and 10485760 bytes open their ranges; NULLs count nowhere.
  EXPECT_EQ(s.duration, durations(3, 1, 2, 2, 1));
  EXPECT_EQ(s.size, sizes(2, 3, 3, 1));
  EXPECT_EQ(s.bit_depth,
            (Items{{"32-bit", 1}, {"24-bit", 5}, {"16-bit", 1}, {"8-bit", 1}, {"12-bit", 1}, {"Unknown", 1}}));
  EXPECT_EQ(s.channels, (Items{{"Stereo", 5}, {"Mono", 2}, {"4 ch", 1}, {"6 ch", 1}, {"Unknown", 1}}));
  EXPECT_EQ(s.sample_rate,
            (Items{{"192 kHz", 1}, {"96 kHz", 1}, {"48 kHz", 2}, {"44.1 kHz", 4}, {"< 44.1 kHz + Other", 2}}));
  EXPECT_EQ(s.categories,
            (Items{{"bd", 3}, {"loop", 2}, {"ch", 1}, {"fx", 1}, {"none", 1}, {"sd", 1}, {"vox", 1}}));
  expect_same(s, query_collection_stats_by_statements(conn).value(), "statements");
}

TEST(CollectionStats, LabelsAndOrders) {
  struct Case {
    const char* name;
    std::vector<Facts> facts;
    Items bit_depth;
    Items channels;
    Items sample_rate;
    Items categories;
  };
  // Each {} is one file with no facts, so it still adds one to every value list. In the last case
  // 3 NULL categories and 6 defaulted ones give "none" its 9, and bd stands before sd because both
  // have 5 and the label breaks the tie.
  const Case cases[] = {
      {"depths ranked, others ascending, unknown last",
       {{.bit_depth = 8}, {.bit_depth = 20}, {.bit_depth = 16}, {.bit_depth = 24}, {.bit_depth = 32}, {.bit_depth = 12},
        {}},
       {{"32-bit", 1}, {"24-bit", 1}, {"16-bit", 1}, {"8-bit", 1}, {"12-bit", 1}, {"20-bit", 1}, {"Unknown", 1}},
       {{"Unknown", 7}},
       {{"< 44.1 kHz + Other", 7}},
       {{"none", 7}}},
      {"layouts ranked, other counts ascending, zero channels included",
       {{.channels = 6}, {.channels = 1}, {.channels = 2}, {.channels = 4}, {.channels = 0}, {}},
       {{"Unknown", 6}},
       {{"Stereo", 1}, {"Mono", 1}, {"0 ch", 1}, {"4 ch", 1}, {"6 ch", 1}, {"Unknown", 1}},
       {{"< 44.1 kHz + Other", 6}},
       {{"none", 6}}},
      {"48 kHz and rates outside the table, higher and lower",
       {{.sample_rate = 48000}, {.sample_rate = 384000}, {.sample_rate = 22050}, {.sample_rate = 48000}},
       {{"Unknown", 4}},
       {{"Unknown", 4}},
       {{"48 kHz", 2}, {"< 44.1 kHz + Other", 2}},
       {{"none", 4}}},
      {"only 44.1 kHz",
       {{.sample_rate = 44100}, {.sample_rate = 44100}},
       {{"Unknown", 2}},
       {{"Unknown", 2}},
       {{"44.1 kHz", 2}},
       {{"none", 2}}},
      {"categories by count, then label; NULL and none merge",
       {{.category = "bd"}, {.category = "bd"}, {.category = "bd"}, {.category = "bd"}, {.category = "bd"},
        {.category = "sd"}, {.category = "sd"}, {.category = "sd"}, {.category = "sd"}, {.category = "sd"},
        {.category = std::nullopt}, {.category = std::nullopt}, {.category = std::nullopt}, {}, {}, {}, {}, {}, {},
        {.category = "fx"}},
       {{"Unknown", 20}},
       {{"Unknown", 20}},
       {{"< 44.1 kHz + Other", 20}},
       {{"none", 9}, {"bd", 5}, {"sd", 5}, {"fx", 1}}},
  };
  for (const auto& c : cases) {
    auto conn = library_of(c.facts);
    const CollectionStats s = stats(conn);
    EXPECT_EQ(s.bit_depth, c.bit_depth) << c.name;
    EXPECT_EQ(s.channels, c.channels) << c.name;
    EXPECT_EQ(s.sample_rate, c.sample_rate) << c.name;
    EXPECT_EQ(s.categories, c.categories) << c.name;
    expect_same(s, query_collection_stats_by_statements(conn).value(), c.name);
  }
}

// The rank comes from the exact label, and labels without a rank follow the ranked ones. "24-bit"
// precedes "12-bit" only through its rank; with a trailing space it loses the rank and sorts after
// it.
TEST(CollectionStats, RankComparatorsCompareWholeLabels) {
  EXPECT_TRUE(bit_depth_rank_less({"24-bit", 0}, {"12-bit", 0}));
  EXPECT_TRUE(bit_depth_rank_less({"12-bit", 0}, {"Unknown", 0}));
  EXPECT_FALSE(bit_depth_rank_less({"24-bit ", 0}, {"12-bit", 0}));  // not exactly "24-bit"
  EXPECT_TRUE(channel_rank_less({"Mono", 0}, {"mono", 0}));
  EXPECT_FALSE(channel_rank_less({"unknown", 0}, {"6 ch", 0}));
  EXPECT_EQ(bit_depth_label(-8), "-8-bit");
  EXPECT_EQ(channels_label(std::nullopt), "Unknown");
}

TEST(CollectionStats, OnePassAgreesWithTheStatementsOnAGeneratedLibrary) {
  auto conn = test::open_memory_library();
  // The fixed seed makes each run build the same library. Every draw advances the generator, so
  // adding or reordering one changes all the rows after it.
  std::mt19937 rng(9);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  const std::int64_t folder = test::insert_folder(conn, "/g");
  const char* categories[] = {"bd", "sd", "none", "fx", "pad", "loop"};
  const std::int64_t rates[] = {8000, 22050, 44100, 48000, 88200, 96000, 192000};
  for (int i = 0; i < 1000; ++i) {
    test::FileRow r;
    r.folder_id = folder;
    r.path = "/g/" + std::to_string(i) + ".wav";
    // Gives 0.00 to 39.99 seconds, which reaches all five duration ranges.
    r.duration = chance(10) ? std::nullopt : std::optional<double>(static_cast<double>(rng() % 4000) / 100.0);
    r.file_size = chance(10) ? std::nullopt : std::optional<std::int64_t>(rng() % 20000000);
    r.sample_rate = chance(10) ? std::nullopt : std::optional<std::int64_t>(rates[rng() % 7]);
    // Multiples of 4 from 0 to 32, mixing the ranked depths 8, 16, 24 and 32 with others such as
    // 12 and 20.
    r.bit_depth = chance(10) ? std::nullopt : std::optional<std::int64_t>(4 * (rng() % 9));
    r.channels = chance(10) ? std::nullopt : std::optional<std::int64_t>(rng() % 9);
    r.category = chance(10) ? std::nullopt : std::optional<std::string>(categories[rng() % 6]);
    r.is_missing = chance(15) ? 1 : 0;
    test::insert_file(conn, r);
  }
  // Stored durations and sizes of other types fall in the last range in both.
  test::exec_sql(conn, "INSERT INTO files (folder_id, path, name, date_added, duration, file_size) VALUES (" +
                           std::to_string(folder) + ", '/g/odd.wav', 'odd.wav', 1, 'long', X'00')");
  // SQLite sorts text and blobs above every number, so the 'long' duration and the blob size are
  // below no upper bound.
  const CollectionStats s = stats(conn);
  expect_same(s, query_collection_stats_by_statements(conn).value(), "generated");
  // The four value lists each add up to the present files.
  auto st = conn.prepare("SELECT COUNT(*) FROM files WHERE is_missing = 0");
  ASSERT_TRUE(st.ok() && st->step().ok());
  const std::int64_t present = st->get_i64(0).value();
  // Duration and size are left out because their NULLs are not counted. For these four, an equal
  // sum shows that no file was dropped or counted twice.
  for (const Items* list : {&s.bit_depth, &s.channels, &s.sample_rate, &s.categories}) {
    std::int64_t sum = 0;
    for (const auto& item : *list) sum += item.count;
    EXPECT_EQ(sum, present);
  }
}

// The fractions matter: SQLite turns a real such as 24.0 into an integer in an integer column, but
// keeps 24.5 as a real. In the last case both bad values sit in one row and channels is reported,
// although the update names sample_rate first.
TEST(CollectionStats, AValueTheGroupedStatementCannotReadFailsWithItsText) {
  struct Case {
    const char* name;
    std::string update;
    std::string error;
  } cases[] = {
      {"a real bit depth", "UPDATE files SET bit_depth = 24.5 WHERE path = '/s/1.wav'",
       "Invalid column type Real at index: 0, name: bit_depth (expected Integer or Null)"},
      {"a text sample rate", "UPDATE files SET sample_rate = 'fast' WHERE path = '/s/0.wav'",
       "Invalid column type Text at index: 0, name: sample_rate (expected Integer or Null)"},
      {"the first failing list decides",
       "UPDATE files SET sample_rate = 'fast', channels = 1.5 WHERE path = '/s/0.wav'",
       "Invalid column type Real at index: 0, name: channels (expected Integer or Null)"},
  };
  for (const auto& c : cases) {
    // A new library for each case keeps one bad value from deciding the error of the next.
    auto conn = library_of({{.bit_depth = 16, .sample_rate = 44100}, {.bit_depth = 24}});
    test::exec_sql(conn, c.update);
    auto s = query_collection_stats(conn);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
  }
  // A missing file is outside every list, whatever it holds.
  auto conn = library_of({{.bit_depth = 16}});
  // The same kind of value that fails above in a present file is harmless here, since the only
  // file is marked missing in the same update.
  test::exec_sql(conn, "UPDATE files SET bit_depth = 2.5, is_missing = 1");
  EXPECT_TRUE(query_collection_stats(conn).ok());
}

TEST(CollectionStats, CommandLocksAndAnswersThePoisonedText) {
  auto db = test::make_app_db();
  {
    // The inner scope gives the lock back before the command below asks for it.
    auto lock = db->lock();
    test::make_catalogue_library(lock->conn());
  }
  auto s = commands::get_collection_stats(*db);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->duration, durations(3, 1, 2, 2, 1));
  // Poisoned only after a successful answer, so the error that follows comes from the poisoning
  // and not from the data.
  db->poison();
  EXPECT_EQ(commands::get_collection_stats(*db).error(), kPoisoned);
}

}  // namespace
}  // namespace tolvy::catalogue
