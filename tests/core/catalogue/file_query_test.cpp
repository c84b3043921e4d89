/*
 * Runs filters through the file list query and holds the rows, their order, the SQL text, the
 * errors and the JSON answer against expectations. One group works on a small named library and
 * compares readable keys; the other fills a library from a seeded generator and keeps a copy of
 * each row in memory. That copy is filtered by passes() and sorted by order(), a second writing of
 * the query's rules in plain C++, so a rule changed in the query must be changed there too. The
 * JSON written straight from the rows is compared with the records serialised by util::to_json,
 * and some texts are also spelled out. Tests that alter rows do so in their own in-memory library.
 */
#include "catalogue/file_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <map>
#include <set>

#include "catalogue/search.h"
#include "commands/files_query.h"
#include "paths/utf8.h"
#include "records/json.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"

namespace tolvy::catalogue {
namespace {

using Keys = std::vector<std::string>;

// Gtest builds a new fixture for each test, so a test may update or insert rows without disturbing
// the next one.
class FileList : public ::testing::Test {
 protected:
  // lib_ is filled through conn_, which works because members are initialised in declaration
  // order; conn_ must stay declared first.
  FileList() : conn_(test::open_memory_library()), lib_(test::make_catalogue_library(conn_)) {}

  // A failed query is recorded as a test failure and then given back as an empty list. The
  // recorded failure matters for cases that expect no rows, since an empty list alone would let
  // them pass.
  std::vector<FileDto> list(const FiltersDto& f) {
    auto files = build_file_query(conn_, f);
    EXPECT_TRUE(files.ok()) << files.error();
    return files.ok() ? files.value() : std::vector<FileDto>{};
  }

  // Keys in answer order.
  Keys ordered(const FiltersDto& f) {
    // The answer carries ids; key_of turns them into the short names the expectations use, so a
    // mismatch prints as readable words.
    Keys keys;
    for (const auto& file : list(f)) keys.push_back(lib_.key_of(file.id));
    return keys;
  }

  // For tests about which rows are chosen, not their order. The sort is by bytes, so expected
  // lists must be written that way: "kick2" comes before "kick_b" because '2' is 0x32 and '_' is
  // 0x5f.
  Keys sorted(const FiltersDto& f) {
    Keys keys = ordered(f);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // Declared before lib_, whose initialiser needs the open connection.
  db::Connection conn_;
  test::CatalogueLibrary lib_;
};

// Kept in byte order because it is compared with sorted(). The missing files "gone" and "old_take"
// are left out, and its size of 10 serves other tests as the expected row count.
const Keys kAllPresent = {"fx", "hat", "kick", "kick2", "kick_b", "loop120", "loop128", "pad", "snare", "vox"};

TEST_F(FileList, FiltersSelectTheirRows) {
  const std::int64_t main = lib_.main_folder;
  const std::int64_t drums = lib_.tag("drums");
  const std::int64_t loops = lib_.tag("loops");
  const std::int64_t picks = lib_.tag("picks");
  struct Case {
    const char* name;
    // Changes a default filter in place, so a case names just the keys it is about and the rest
    // stay absent.
    std::function<void(FiltersDto&)> set;
    Keys keys;
  };
  // Keys that are set narrow the result together, and a key that is absent or holds an empty list
  // adds no condition. Each expected list is in byte order, as sorted() gives it.
  const Case cases[] = {
      {"no filter: present files", [](FiltersDto&) {}, kAllPresent},
      {"missing", [](FiltersDto& f) { f.sidebar_filter = "missing"; }, {"gone", "old_take"}},
      {"missing in a folder and category",
       [&](FiltersDto& f) {
         f.sidebar_filter = "missing";
         f.folder_id = main;
         f.category = "bd";
       },
       {"gone"}},
      {"favorites are present ones", [](FiltersDto& f) { f.sidebar_filter = "favorites"; },
       {"kick", "loop128", "vox"}},
      {"with comments: blank counts, NULL does not", [](FiltersDto& f) { f.sidebar_filter = "withComments"; },
       {"hat", "kick", "pad"}},
      {"sidebar word in another case", [](FiltersDto& f) { f.sidebar_filter = "Favorites"; }, kAllPresent},
      {"sidebar MISSING in capitals", [](FiltersDto& f) { f.sidebar_filter = "MISSING"; }, kAllPresent},
      {"sidebar all", [](FiltersDto& f) { f.sidebar_filter = "all"; }, kAllPresent},
      {"sidebar duplicates", [](FiltersDto& f) { f.sidebar_filter = "duplicates"; }, kAllPresent},
      {"source folder", [&](FiltersDto& f) { f.folder_id = lib_.second_folder; }, {"kick2", "vox"}},
      {"unknown folder", [](FiltersDto& f) { f.folder_id = 999; }, {}},
      {"subtree leaves the sibling-prefix source out", [](FiltersDto& f) { f.subdir_path = "/samples/main"; },
       {"fx", "hat", "kick", "kick_b", "loop120", "loop128", "pad", "snare"}},
      {"subtree with a trailing separator", [](FiltersDto& f) { f.subdir_path = "/samples/main/"; },
       {"fx", "hat", "kick", "kick_b", "loop120", "loop128", "pad", "snare"}},
      {"sub-folder at any depth", [](FiltersDto& f) { f.subdir_path = "/samples/main/Drums"; },
       {"hat", "kick", "kick_b", "snare"}},
      {"two trailing separators keep one", [](FiltersDto& f) { f.subdir_path = "/samples/main/Drums//"; }, {}},
      {"empty subtree: paths that begin with a separator", [](FiltersDto& f) { f.subdir_path = ""; }, kAllPresent},
      {"a name prefix is no folder", [](FiltersDto& f) { f.subdir_path = "/samples/mai"; }, {}},
      {"letter case of a folder matters", [](FiltersDto& f) { f.subdir_path = "/samples/Main"; }, {}},
      {"a file's own path is no folder", [](FiltersDto& f) { f.subdir_path = "/samples/main/Synth/Pad.wav"; }, {}},
      {"folder and subtree together",
       [&](FiltersDto& f) {
         // The two conditions are joined with AND: no file of the main source lies below
         // "/samples/main 2", so one does not override the other and nothing is left.
         f.folder_id = main;
         f.subdir_path = "/samples/main 2";
       },
       {}},
      {"duration minimum is inclusive", [](FiltersDto& f) { f.duration_min = 1.0; },
       {"fx", "kick2", "kick_b", "loop120", "loop128", "vox"}},
      {"duration maximum is exclusive", [](FiltersDto& f) { f.duration_max = 1.0; }, {"hat", "kick", "snare"}},
      {"equal duration bounds select nothing",
       [](FiltersDto& f) {
         // The range is half open, so 1.0 <= duration < 1.0 holds for no value, although files of
         // exactly 1.0 exist.
         f.duration_min = 1.0;
         f.duration_max = 1.0;
       },
       {}},
      {"equal tempo bounds select that tempo",
       [](FiltersDto& f) {
         // Unlike duration and size, tempo includes both ends, so 120 to 120 still keeps files at
         // exactly 120.0.
         f.bpm_min = 120.0;
         f.bpm_max = 120.0;
       },
       {"kick_b", "loop120"}},
      {"tempo maximum is inclusive", [](FiltersDto& f) { f.bpm_max = 120.0; }, {"kick_b", "loop120", "pad"}},
      {"empty tempo list adds nothing", [](FiltersDto& f) { f.bpm_in = std::vector<double>{}; }, kAllPresent},
      {"exact tempos", [](FiltersDto& f) { f.bpm_in = std::vector<double>{120.0, 128.5}; },
       {"kick_b", "loop120", "loop128"}},
      {"size minimum is inclusive", [](FiltersDto& f) { f.size_min = 102400; },
       {"fx", "kick2", "kick_b", "loop120", "loop128", "pad", "vox"}},
      {"size maximum is exclusive", [](FiltersDto& f) { f.size_max = 102400; }, {"kick", "snare"}},
      {"sample rate", [](FiltersDto& f) { f.sample_rate = 48000; }, {"kick_b", "vox"}},
      {"bit depth", [](FiltersDto& f) { f.bit_depth = 24; }, {"kick", "kick2", "loop120", "snare", "vox"}},
      {"channels", [](FiltersDto& f) { f.channels = 1; }, {"kick_b", "snare"}},
      {"category none matches NULL", [](FiltersDto& f) { f.category = "none"; }, {"pad"}},
      {"category none matches 'none'",
       [](FiltersDto& f) {
         // The case before finds the NULL category among present files. The file that stores the
         // text 'none' is a missing one, so the view has to be switched to reach it.
         f.category = "none";
         f.sidebar_filter = "missing";
       },
       {"old_take"}},
      {"empty category adds nothing", [](FiltersDto& f) { f.category = ""; }, kAllPresent},
      {"category", [](FiltersDto& f) { f.category = "bd"; }, {"kick", "kick2", "kick_b"}},
      {"category in another case", [](FiltersDto& f) { f.category = "BD"; }, {}},
      {"one tag", [&](FiltersDto& f) { f.tag_ids = std::vector<std::int64_t>{drums}; },
       {"kick", "kick2", "kick_b", "snare"}},
      {"all of repeated tags",
       [&](FiltersDto& f) {
         // Repeated ids must be dropped before counting. Here two distinct tags remain and "kick"
         // has two matching links; compared with the raw list size of 3 it would never match.
         f.tag_ids = std::vector<std::int64_t>{drums, picks, drums};
         f.tag_mode = "all";
       },
       {"kick"}},
      {"all of one tag given twice",
       [&](FiltersDto& f) {
         // One distinct tag, so one link is enough; a count of 2 taken from the list as given
         // would select nothing.
         f.tag_ids = std::vector<std::int64_t>{picks, picks};
         f.tag_mode = "all";
       },
       {"kick", "loop128"}},
      {"all of two tags no file carries",
       [&](FiltersDto& f) {
         // Both tags are in use, but on different files, so "all" must come out empty where "any"
         // below finds six.
         f.tag_ids = std::vector<std::int64_t>{drums, loops};
         f.tag_mode = "all";
       },
       {}},
      {"any of two tags", [&](FiltersDto& f) { f.tag_ids = std::vector<std::int64_t>{drums, loops}; },
       {"kick", "kick2", "kick_b", "loop120", "loop128", "snare"}},
      {"tag mode ALL means any",
       [&](FiltersDto& f) {
         // The mode is compared exactly, and a word other than "all" means any. "loop128" shows
         // it: it carries picks but not drums.
         f.tag_ids = std::vector<std::int64_t>{drums, picks};
         f.tag_mode = "ALL";
       },
       {"kick", "kick2", "kick_b", "loop128", "snare"}},
      {"empty tag list adds nothing",
       [](FiltersDto& f) {
         // With no tag listed the condition is left out even in "all" mode, so untagged files such
         // as "vox" stay.
         f.tag_ids = std::vector<std::int64_t>{};
         f.tag_mode = "all";
       },
       kAllPresent},
      {"tag carried only by a missing file",
       [&](FiltersDto& f) { f.tag_ids = std::vector<std::int64_t>{lib_.tag("relic")}; },
       {}},
      {"search", [](FiltersDto& f) { f.search = "kick"; }, {"kick", "kick2", "kick_b"}},
      {"search of spaces adds nothing", [](FiltersDto& f) { f.search = "   "; }, kAllPresent},
      {"search, folder and tempo together",
       [&](FiltersDto& f) {
         // Each condition removes something: the folder drops "kick2", which is in the second
         // source, and the tempo bound drops "kick", whose tempo is NULL. "kick_b" at 120 remains.
         f.folder_id = main;
         f.search = "kick";
         f.bpm_min = 100.0;
       },
       {"kick_b"}},
  };
  for (const auto& c : cases) {
    // A new filter for each case, so keys set by one cannot leak into the next.
    FiltersDto f;
    c.set(f);
    EXPECT_EQ(sorted(f), c.keys) << c.name;
  }
}

// Placeholders are positional, so a value pushed out of step with its condition would bind to the
// wrong column without any SQL error. All 19 keys are set here so that the full order is pinned.
TEST_F(FileList, BindsValuesInPlaceholderOrder) {
  FiltersDto f;
  f.sidebar_filter = "favorites";
  f.folder_id = 4;
  // The subtree becomes a range from "/a/" up to but not including "/a0". '0' is the byte right
  // after '/', so the range holds exactly the paths that begin with "/a/".
  f.subdir_path = "/a/";
  // The quoted term asks for the whole name, with or without ".wav", giving "x" and "x.wav"; the
  // bare word becomes "%y%". Two terms therefore need three LIKE placeholders, joined with OR.
  f.search = "\"x\" y";
  f.duration_min = 0.5;
  f.duration_max = 2.0;
  f.bpm_min = 90.0;
  f.bpm_max = 100.0;
  f.bpm_in = std::vector<double>{95.0, 96.5};
  f.size_min = 10;
  f.size_max = 20;
  f.sample_rate = 44100;
  f.bit_depth = 24;
  f.channels = 2;
  f.category = "bd";
  // The repeated 3 is dropped, which leaves the placeholders (?, ?) and a required count of 2.
  f.tag_ids = std::vector<std::int64_t>{3, 3, 5};
  f.tag_mode = "all";
  f.sort_by = "bpm";
  f.sort_dir = "asc";
  const FileQuery q = file_query_statement(f);
  // Sort keys and directions cannot be bound as values, so they appear in the text itself. The
  // CASE puts NULL tempos last in either direction, and date_added DESC breaks ties.
  EXPECT_EQ(q.sql, std::string("SELECT ") + std::string(kFileSelectList) +
                       " FROM files WHERE is_missing = 0 AND is_favorite = 1 AND folder_id = ? AND path >= ? AND "
                       "path < ? AND (name LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\') "
                       "AND duration >= ? AND duration < ? AND bpm >= ? AND bpm <= ? AND bpm IN (?, ?) AND "
                       "file_size >= ? AND file_size < ? AND sample_rate = ? AND bit_depth = ? AND channels = ? AND "
                       "category = ? AND files.id IN (SELECT ft.file_id FROM file_tags ft WHERE ft.tag_id IN (?, ?) "
                       "GROUP BY ft.file_id HAVING COUNT(*) = ?) ORDER BY CASE WHEN bpm IS NULL THEN 1 ELSE 0 END, "
                       "bpm ASC, date_added DESC");
  // 21 values in the order of the question marks above. The last three are the two distinct tag
  // ids and then their number for the HAVING clause.
  const std::vector<SqlValue> expected = {
      SqlValue(std::int64_t{4}), SqlValue(std::string("/a/")), SqlValue(std::string("/a0")),
      SqlValue(std::string("x")), SqlValue(std::string("x.wav")), SqlValue(std::string("%y%")),
      SqlValue(0.5), SqlValue(2.0), SqlValue(90.0), SqlValue(100.0), SqlValue(95.0), SqlValue(96.5),
      SqlValue(std::int64_t{10}), SqlValue(std::int64_t{20}), SqlValue(std::int64_t{44100}),
      SqlValue(std::int64_t{24}), SqlValue(std::int64_t{2}), SqlValue(std::string("bd")),
      SqlValue(std::int64_t{3}), SqlValue(std::int64_t{5}), SqlValue(std::int64_t{2}),
  };
  // SqlValue also tells types apart here: sizes and tag ids are expected as integers, durations
  // and tempos as doubles.
  EXPECT_EQ(q.params, expected);

  // The statement runs: every placeholder has its value.
  auto st = conn_.prepare(q.sql);
  ASSERT_TRUE(st.ok()) << st.error();
  // SQLite's own count of parameters is compared with the list, so a question mark without a value
  // is caught even if both expectations above were edited together.
  EXPECT_EQ(sqlite3_bind_parameter_count(st->raw()), static_cast<int>(expected.size()));
  // In "any" mode the GROUP BY and its count go away, so there is one value fewer: 20 instead of
  // 21.
  f.tag_mode = "any";
  const FileQuery any = file_query_statement(f);
  EXPECT_NE(any.sql.find("files.id IN (SELECT ft.file_id FROM file_tags ft WHERE ft.tag_id IN (?, ?))"),
            std::string::npos);
  EXPECT_EQ(any.params.size(), expected.size() - 1);
}

// The tag condition is found through the tag index; it must keep exactly the
// rows of the plain per-row form: a count of the file's links to the distinct
// listed tags that equals their number ("all"), or any such link.
TEST_F(FileList, TagConditionKeepsTheRowsOfThePerRowForm) {
  // Builds and runs the plain form for the same filter. It handles just the missing view and the
  // tags, so filters given to it must set nothing else.
  auto per_row = [&](const FiltersDto& f) {
    std::string sql = "SELECT id FROM files WHERE ";
    // The view condition must match the one in the query, or the two sets would differ for reasons
    // that have nothing to do with tags.
    sql += f.sidebar_filter == "missing" ? "is_missing = 1" : "is_missing = 0";
    std::vector<std::int64_t> ids;
    for (auto id : f.tag_ids.value_or(std::vector<std::int64_t>{})) {
      // Keeps the first of each repeated id. {picks, drums, picks} becomes two ids, and the "all"
      // form below then asks for a count of 2.
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    const std::string list = db::placeholders(ids.size());
    // An absent mode compares unequal to "all", so it falls into the "any" form, as do "ALL" and
    // "".
    const bool all = f.tag_mode == "all";
    // An empty list adds no condition, in line with the query; an EXISTS over no ids would instead
    // reject every row.
    if (!ids.empty()) {
      sql += all ? " AND (SELECT COUNT(*) FROM file_tags ft WHERE ft.file_id = files.id AND ft.tag_id IN (" + list +
                       ")) = ?"
                 : " AND EXISTS (SELECT 1 FROM file_tags ft WHERE ft.file_id = files.id AND ft.tag_id IN (" + list +
                       "))";
    }
    auto st = conn_.prepare(sql);
    EXPECT_TRUE(st.ok()) << st.error();
    // SQLite numbers parameters from 1, hence the increment before each bind.
    int i = 0;
    for (auto id : ids) st->bind(++i, id);
    // The count's placeholder stands after the id list in the text, so it is bound last, and only
    // the "all" form has it.
    if (!ids.empty() && all) st->bind(++i, static_cast<std::int64_t>(ids.size()));
    std::set<std::int64_t> out;
    while (st->step().value()) out.insert(st->get_i64(0).value());
    return out;
  };
  const std::int64_t drums = lib_.tag("drums");
  const std::int64_t loops = lib_.tag("loops");
  const std::int64_t picks = lib_.tag("picks");
  const std::int64_t relic = lib_.tag("relic");
  const std::int64_t spare = lib_.tag("spare");
  // Empty, single, repeated and mixed lists, with "relic", which no present file carries, and the
  // id 999. With five modes and two views this makes 120 comparisons.
  const std::vector<std::vector<std::int64_t>> lists = {
      {},           {drums},        {drums, drums},       {picks, drums, picks}, {drums, picks, loops},
      {spare},      {999},          {drums, 999},         {relic},               {relic, drums, relic},
      {loops, picks}, {picks, picks, picks}};
  const std::optional<std::string> modes[] = {"all", "any", "ALL", "", std::nullopt};
  for (const auto& ids : lists) {
    for (const auto& mode : modes) {
      for (const char* sidebar : {"all", "missing"}) {
        FiltersDto f;
        f.sidebar_filter = sidebar;
        f.tag_ids = ids;
        f.tag_mode = mode;
        // Compared as sets, because the per-row statement has no ORDER BY.
        std::set<std::int64_t> got;
        for (const auto& file : list(f)) got.insert(file.id);
        EXPECT_EQ(got, per_row(f)) << "tags " << testing::PrintToString(ids) << ", mode "
                                   << mode.value_or("(absent)") << ", " << sidebar;
      }
    }
  }
}

TEST_F(FileList, NoFreeTextReachesTheStatement) {
  // A quote that would close an SQL string, followed by a second statement. If it were pasted into
  // the text anywhere, the word DROP would show up there.
  const std::string hostile = "x'); DROP TABLE files; --";
  FiltersDto f;
  // The words for the view, tag mode and sort only choose between fixed pieces of SQL, so unknown
  // ones fall back. The path, search and category texts travel as bound values.
  f.sidebar_filter = hostile;
  f.subdir_path = hostile;
  f.search = hostile;
  f.category = hostile;
  f.tag_mode = hostile;
  f.sort_by = hostile;
  f.sort_dir = hostile;
  // Without a tag id there would be no tag condition, and the tag mode would not be looked at.
  f.tag_ids = std::vector<std::int64_t>{1};
  const FileQuery q = file_query_statement(f);
  EXPECT_EQ(q.sql.find("DROP"), std::string::npos);
  // The statement must also run: no path or category equals the bound text, so the answer is empty
  // and not an error.
  EXPECT_TRUE(list(f).empty());
  FiltersDto none;
  EXPECT_EQ(list(none).size(), kAllPresent.size());  // the table is still there
}

TEST_F(FileList, SortsWithNullsLastAndNewestAddedFirst) {
  // These lists fix the full order, ties included. Ties go newest first in both directions, which
  // is why "loop120" stays before "kick_b" (both at 120) and the files without a tempo keep the
  // same tail in both tempo cases.
  struct Case {
    const char* name;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    Keys keys;
  } cases[] = {
      {"tempo ascending, files without a tempo last", "bpm", "asc",
       {"pad", "loop120", "kick_b", "loop128", "kick2", "vox", "fx", "hat", "snare", "kick"}},
      {"tempo descending, files without a tempo still last", "bpm", "desc",
       {"kick2", "loop128", "loop120", "kick_b", "pad", "vox", "fx", "hat", "snare", "kick"}},
      {"duration ascending", "duration", "asc",
       {"hat", "kick", "snare", "kick_b", "fx", "loop120", "kick2", "vox", "loop128", "pad"}},
      {"duration descending", "duration", "desc",
       {"loop128", "vox", "kick2", "loop120", "fx", "kick_b", "snare", "kick", "hat", "pad"}},
      {"size ascending, NULL last", "fileSize", "asc",
       {"kick", "snare", "kick_b", "fx", "kick2", "loop120", "pad", "vox", "loop128", "hat"}},
      {"peak descending, NULL last by newest", "peakAbs", "desc",
       {"kick2", "kick", "loop128", "loop120", "snare", "vox", "fx", "pad", "hat", "kick_b"}},
      {"names in byte order, ties newest first", "name", "asc",
       {"hat", "kick2", "kick", "loop120", "pad", "snare", "vox", "fx", "kick_b", "loop128"}},
      {"names descending, ties still newest first", "name", "desc",
       {"loop128", "kick_b", "fx", "vox", "snare", "pad", "loop120", "kick2", "kick", "hat"}},
      {"upper-case direction sorts descending", "bpm", "ASC",
       {"kick2", "loop128", "loop120", "kick_b", "pad", "vox", "fx", "hat", "snare", "kick"}},
  };
  for (const auto& c : cases) {
    FiltersDto f;
    f.sort_by = c.sort_by;
    f.sort_dir = c.sort_dir;
    EXPECT_EQ(ordered(f), c.keys) << c.name;
  }
}

// Where rows tie on every key the order is open; these check the keys' order.
TEST_F(FileList, DatabaseOrderPutsNullFirstAscendingAndLastDescending) {
  // Category has no NULLs-last rule, so SQLite's own order shows: NULL counts as the smallest
  // value, first when ascending and last when descending.
  FiltersDto f;
  f.sort_by = "category";
  f.sort_dir = "asc";
  const Keys asc = ordered(f);
  EXPECT_EQ(asc.front(), "pad");  // the NULL category
  // The three "bd" files follow the NULL one, and the tie among them goes to the newest.
  EXPECT_EQ(asc[1], "kick2");     // the newest of the "bd" files
  EXPECT_EQ(asc.back(), "vox");
  f.sort_dir = "desc";
  const Keys desc = ordered(f);
  EXPECT_EQ(desc.front(), "vox");
  EXPECT_EQ(desc.back(), "pad");
  // Descending, the ten rows end with the three "bd" files and then "pad", so the group starts at
  // index 10 - 4 = 6. Its newest file comes first there too, since the direction does not turn the
  // tie-break round.
  EXPECT_EQ(desc[desc.size() - 4], "kick2");  // newest first among the "bd" files
}

TEST_F(FileList, UnknownSortWordsFallBackToNewestFirst) {
  struct Case {
    const char* name;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    // Whether the oldest file is expected first; only the exact key "dateAdded" with "asc" gives
    // that.
    bool ascending;
  } cases[] = {
      {"no sort", std::nullopt, std::nullopt, false},
      {"direction alone", std::nullopt, "asc", false},
      {"key in another case", "Bpm", "asc", false},
      {"unknown key", "colour", "asc", false},
      {"date added ascending: oldest first", "dateAdded", "asc", true},
      {"date added descending", "dateAdded", "desc", false},
  };
  for (const auto& c : cases) {
    FiltersDto f;
    f.sort_by = c.sort_by;
    f.sort_dir = c.sort_dir;
    // Dates are compared and not ids, so files added at the same time may come in any order.
    std::vector<std::int64_t> dates;
    for (const auto& file : list(f)) dates.push_back(file.date_added);
    // An empty or short list would count as sorted, so the size is settled before the order is
    // looked at.
    ASSERT_EQ(dates.size(), kAllPresent.size()) << c.name;
    if (c.ascending) {
      EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end())) << c.name;
    } else {
      // Read backwards, a newest-first list is ascending; equal dates next to each other pass.
      EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend())) << c.name;
    }
  }
  EXPECT_EQ(order_by_text(std::string("colour"), std::string("asc")), "date_added DESC");
  // The tie-break is appended even when date_added is the main key. The second term has no effect,
  // because rows that reach it have equal dates.
  EXPECT_EQ(order_by_text(std::string("dateAdded"), std::string("asc")), "date_added ASC, date_added DESC");
}

TEST_F(FileList, FileWithoutTagsHasAnEmptyList) {
  for (const auto& file : list(FiltersDto{})) {
    if (file.id == lib_.file("vox")) {
      EXPECT_TRUE(file.tags.empty());
    }
    if (file.id == lib_.file("kick")) {
      // Compared as a set, so the order of the tags does not matter to this test.
      EXPECT_EQ(std::set<std::int64_t>(file.tags.begin(), file.tags.end()),
                (std::set<std::int64_t>{lib_.tag("drums"), lib_.tag("picks")}));
    }
  }
}

TEST_F(FileList, AnUnreadableRowFailsTheWholeList) {
  // SQLite's column types are loose: text that is not a number stays text in an integer column.
  // That gives a row the reader cannot turn into a record.
  test::exec_sql(conn_, "UPDATE files SET channels = 'two' WHERE id = " + std::to_string(lib_.file("snare")));
  auto files = build_file_query(conn_, FiltersDto{});
  // The other rows are readable, yet no partial list comes back: one bad row makes the whole call
  // fail.
  ASSERT_FALSE(files.ok());
  // The index counts selected columns from 0: id is 0, folder_id 1, and channels comes to 8.
  // Changing the select list's order changes this text.
  EXPECT_EQ(files.error(), "Invalid column type Text at index: 8, name: channels (expected Integer or Null)");
}

TEST_F(FileList, CommandLocksAndAnswersThePoisonedText) {
  auto db = test::make_app_db();
  // The result of lock() is not kept past this statement, so the command below can take the lock
  // itself.
  test::make_catalogue_library(db->lock()->conn());
  auto files = commands::get_files(FiltersDto{}, *db);
  ASSERT_TRUE(files.ok()) << files.error();
  // The first call succeeds on the same database, which shows that the refusal below comes from
  // the poisoning and not from the setup.
  EXPECT_EQ(files->size(), kAllPresent.size());
  db->poison();
  auto refused = commands::get_files(FiltersDto{}, *db);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kPoisoned);
}

// --- Every key set at once, against a filter and sort written out here over
// the same rows of a generated library.

struct Row {
  // The test's own copy of a stored row. The tags are held beside it because the database keeps
  // them in a separate link table, and passes() needs both.
  std::int64_t id = 0;
  test::FileRow file;
  std::set<std::int64_t> tags;
};

bool ascii_iequal(char a, char b) {
  // std::tolower is undefined for negative values other than EOF, so bytes from 0x80 up must be
  // made unsigned first.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// A plain substring search in which % and _ are ordinary characters. The query has to agree by
// escaping them: the term "%" finds "Pad 100% 4.wav" but not "Kick 4.wav".
bool contains_ci(const std::string& hay, const std::string& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), ascii_iequal) != hay.end();
}

bool equals_ci(const std::string& a, const std::string& b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), ascii_iequal);
}

// The terms come from the same parser the query uses, so this checks what the terms select, not
// how the text is split. One matching term is enough.
bool search_matches(const std::string& name, const std::optional<std::string>& search) {
  if (!search) return true;
  const auto terms = parse_search_terms(*search);
  if (terms.empty()) return true;
  return std::any_of(terms.begin(), terms.end(), [&](const SearchTerm& t) {
    // A bare word may stand anywhere in the name. A quoted term must be the whole name, with
    // ".wav" optional: "kick 3" in quotes matches "Kick 3.WAV" but not "Kick 31.wav".
    return t.kind == TermKind::Word ? contains_ci(name, t.text)
                                    : equals_ci(name, t.text) || equals_ci(name, t.text + ".wav");
  });
}

template <class T, class U>
bool at_least(const std::optional<T>& v, const std::optional<U>& bound) {
  // Without a bound everything passes; with one, a NULL value fails, as an SQL comparison with
  // NULL is not true. Even a minimum of 0 therefore removes rows without a value.
  return !bound || (v && *v >= *bound);
}
template <class T, class U>
bool below(const std::optional<T>& v, const std::optional<U>& bound) {
  // Strictly less, so a value equal to the bound is out. A NULL value fails here as well.
  return !bound || (v && *v < *bound);
}

// The WHERE clause written out over the in-memory copy. Each rule returns false as soon as it
// rejects the row, and what is left at the end passes.
bool passes(const Row& r, const FiltersDto& f) {
  const auto& x = r.file;
  const bool missing_view = f.sidebar_filter == "missing";
  // The exact word "missing" turns the view round; any other view, "Missing" included, shows
  // present files only.
  if (x.is_missing != (missing_view ? 1 : 0)) return false;
  // A NULL comment and an empty one both fail, so the view holds files that have some text, even
  // blanks.
  if (f.sidebar_filter == "withComments" && !(x.comment && !x.comment->empty())) return false;
  if (f.sidebar_filter == "favorites" && x.is_favorite != 1) return false;
  if (f.folder_id && x.folder_id != *f.folder_id) return false;
  if (f.subdir_path) {
    std::string folder = *f.subdir_path;
    // Takes off at most one separator before one is added back. "/r/a" and "/r/a/" both become
    // "/r/a/", which leaves "/r/a b/" and "/r/a-c/" out, and an empty path becomes "/", which
    // every generated path begins with.
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (x.path.rfind(folder + "/", 0) != 0) return false;
  }
  if (!search_matches(x.name.value_or(""), f.search)) return false;
  if (!at_least(x.duration, f.duration_min) || !below(x.duration, f.duration_max)) return false;
  if (!at_least(x.bpm, f.bpm_min)) return false;
  // Written out because the tempo maximum is inclusive, while below() is strict.
  if (f.bpm_max && !(x.bpm && *x.bpm <= *f.bpm_max)) return false;
  // An empty list adds no condition. Exact comparison of doubles works since both sides come from
  // the same literals.
  if (f.bpm_in && !f.bpm_in->empty() &&
      !(x.bpm && std::find(f.bpm_in->begin(), f.bpm_in->end(), *x.bpm) != f.bpm_in->end())) {
    return false;
  }
  if (!at_least(x.file_size, f.size_min) || !below(x.file_size, f.size_max)) return false;
  // Two optionals are compared: a NULL in the row differs from a wanted value, so the row is
  // rejected.
  if (f.sample_rate && x.sample_rate != f.sample_rate) return false;
  if (f.bit_depth && x.bit_depth != f.bit_depth) return false;
  if (f.channels && x.channels != f.channels) return false;
  // "none" stands for both NULL and the stored text 'none'. Other words need an exact match, and
  // an empty word adds nothing.
  if (f.category == "none") {
    if (x.category && *x.category != "none") return false;
  } else if (f.category && !f.category->empty() && x.category != f.category) {
    return false;
  }
  if (f.tag_ids && !f.tag_ids->empty()) {
    // The set drops repeated ids, so {t0, t2, t0} asks for two tags. In "all" mode, {t3, 999}
    // cannot be met, because no row was given the tag 999.
    const std::set<std::int64_t> wanted(f.tag_ids->begin(), f.tag_ids->end());
    std::size_t carried = 0;
    for (auto t : wanted) carried += r.tags.count(t);
    if (f.tag_mode == "all" ? carried != wanted.size() : carried == 0) return false;
  }
  return true;
}

// A sort value: NULL, a number or a text, ordered as the database orders them.
struct SortValue {
  // A default value is NULL, which number() and text() rely on when the optional is empty.
  bool null = true;
  double number = 0;
  std::string text;
  bool is_text = false;
};

// NULL is smaller than any value, as in SQLite, and texts compare by unsigned bytes. Both
// arguments must come from the same sort key, because only the first one's kind is looked at.
int compare(const SortValue& a, const SortValue& b) {
  if (a.null != b.null) return a.null ? -1 : 1;
  if (a.null) return 0;
  if (a.is_text) return a.text < b.text ? -1 : (a.text == b.text ? 0 : 1);
  return a.number < b.number ? -1 : (a.number == b.number ? 0 : 1);
}

template <class T>
SortValue number(const std::optional<T>& v) {
  // Integers become doubles, which is exact up to 2^53; the generated values stay far below that.
  return v ? SortValue{false, static_cast<double>(*v), {}, false} : SortValue{};
}
SortValue text(const std::optional<std::string>& v) { return v ? SortValue{false, 0, *v, true} : SortValue{}; }

// The sort column's value and whether its NULLs go last in both directions.
std::pair<SortValue, bool> sort_value(const test::FileRow& x, const std::optional<std::string>& key) {
  if (!key) return {number(std::optional<std::int64_t>(x.date_added)), false};
  const std::string& k = *key;
  if (k == "name") return {text(x.name), false};
  if (k == "duration") return {number(x.duration), true};
  if (k == "bpm") return {number(x.bpm), true};
  if (k == "fileSize") return {number(x.file_size), true};
  if (k == "channels") return {number(x.channels), true};
  if (k == "bitDepth") return {number(x.bit_depth), true};
  if (k == "sampleRate") return {number(x.sample_rate), true};
  if (k == "peakAbs") return {number(x.peak_abs), true};
  if (k == "rmsTotal") return {number(x.rms_total), true};
  if (k == "dateAdded") return {number(std::optional<std::int64_t>(x.date_added)), false};
  if (k == "fileCreatedAt") return {number(x.file_created_at), true};
  if (k == "category") return {text(x.category), false};
  if (k == "isFavorite") return {number(std::optional<std::int64_t>(x.is_favorite)), false};
  if (k == "comment") return {text(x.comment), false};
  return {number(std::optional<std::int64_t>(x.date_added)), false};
}

bool known_sort_key(const std::optional<std::string>& key) {
  // These must be the same 14 keys that sort_value() handles, in the same letter case. A key added
  // only there would be treated by order() as unknown and sorted by date.
  static const std::set<std::string> keys = {"name",   "duration",   "bpm",        "fileSize",    "channels",
                                              "bitDepth", "sampleRate", "peakAbs",   "rmsTotal",    "dateAdded",
                                              "fileCreatedAt", "category", "isFavorite", "comment"};
  return key && keys.count(*key) > 0;
}

// Negative when `a` comes first; 0 when the order between them is open.
int order(const test::FileRow& a, const test::FileRow& b, const FiltersDto& f) {
  // An unknown or absent key means newest first, and the direction is ignored.
  if (!known_sort_key(f.sort_by)) return a.date_added > b.date_added ? -1 : (a.date_added < b.date_added ? 1 : 0);
  const bool ascending = f.sort_dir == "asc";
  const auto [va, nulls_last] = sort_value(a, f.sort_by);
  const auto vb = sort_value(b, f.sort_by).first;
  // Decided before the direction is applied, so a NULL goes last both ascending and descending.
  if (nulls_last && va.null != vb.null) return va.null ? 1 : -1;
  const int c = compare(va, vb);
  // Negating the result also moves NULLs for columns without the NULLs-last rule: first when
  // ascending, last when descending.
  if (c != 0) return ascending ? c : -c;
  // Reached on equal values, two NULLs included. Newest goes first whatever the direction, and
  // equal dates leave the order open.
  return a.date_added > b.date_added ? -1 : (a.date_added < b.date_added ? 1 : 0);
}

// Fills a library with 1500 rows and keeps the same rows in rows_. The test's own filter reads
// rows_ and the query reads the database, so the two must be written together and not changed
// afterwards.
class GeneratedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed, so a failure can be repeated and the printed filter number found again.
    std::mt19937 rng(7);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    auto pick = [&](const auto& pool) { return pool[rng() % pool.size()]; };
    sources_ = {test::insert_folder(conn_, "/r/a"), test::insert_folder(conn_, "/r/a b")};
    for (int t = 0; t < 4; ++t) tags_.push_back(test::insert_tag(conn_, "t" + std::to_string(t)));
    // "/r/a b/" and "/r/a-c/" begin with "/r/a" but are no sub-folders of it, so they show up a
    // subtree test that forgets the separator.
    const std::vector<std::string> areas = {"/r/a/", "/r/a/x/", "/r/a/x/z/", "/r/a/y/", "/r/a b/", "/r/a-c/"};
    // Stems that differ only in case test the search's folding, and those with _ and % test that
    // wildcards are taken literally.
    const std::vector<std::string> stems = {"Kick", "kick", "Snare", "Hat_1", "Pad 100%", "Loop"};
    const std::vector<double> durations = {0.5, 1.0, 2.5, 3.0, 10.0, 30.0, 45.0};
    const std::vector<double> tempos = {90.0, 120.0, 128.5, 140.0};
    // Values such as 102400 and 10485760 are also used as filter bounds, as are some durations and
    // tempos. Rows lying exactly on a bound tell an inclusive end from an exclusive one.
    const std::vector<std::int64_t> sizes = {50000, 102400, 500000, 1048576, 10485760};
    const std::vector<std::int64_t> rates = {44100, 48000, 96000};
    const std::vector<std::int64_t> depths = {16, 24, 32};
    const std::vector<std::string> categories = {"bd", "sd", "none", "loop"};
    const std::vector<std::string> comments = {"", "", "nice"};
    for (int i = 0; i < 1500; ++i) {
      Row row;
      auto& x = row.file;
      const std::string area = pick(areas);
      // Files below "/r/a-c/" are also given to the first source, so the source filter and the
      // subtree filter can disagree about them.
      x.folder_id = area.rfind("/r/a b/", 0) == 0 ? sources_[1] : sources_[0];
      // The number repeats after 40 rows, so names recur and sorting by name has ties to break.
      x.name = pick(stems) + " " + std::to_string(i % 40) + (chance(20) ? ".WAV" : ".wav");
      // The row number forms a folder of its own, which keeps paths unique while names repeat:
      // rows 3 and 43 may both be "Kick 3.wav".
      x.path = area + std::to_string(i) + "/" + *x.name;
      x.duration = chance(15) ? std::nullopt : std::optional<double>(pick(durations));
      x.bpm = chance(30) ? std::nullopt : std::optional<double>(pick(tempos));
      x.file_size = chance(15) ? std::nullopt : std::optional<std::int64_t>(pick(sizes));
      x.sample_rate = chance(10) ? std::nullopt : std::optional<std::int64_t>(pick(rates));
      x.bit_depth = chance(10) ? std::nullopt : std::optional<std::int64_t>(pick(depths));
      x.channels = chance(10) ? std::nullopt : std::optional<std::int64_t>(1 + rng() % 2);
      x.peak_abs = chance(30) ? std::nullopt : std::optional<double>((rng() % 10) / 10.0);
      x.rms_total = chance(30) ? std::nullopt : std::optional<double>((rng() % 10) / 20.0);
      x.category = chance(15) ? std::nullopt : std::optional<std::string>(pick(categories));
      x.is_favorite = chance(30) ? 1 : 0;
      x.comment = chance(10) ? std::nullopt : std::optional<std::string>(pick(comments));
      x.is_missing = chance(10) ? 1 : 0;
      // Only 25 different dates for 1500 rows, so many pairs still tie after the last sort key.
      // That is the open order the comparison has to allow.
      x.date_added = 1000 + static_cast<std::int64_t>(rng() % 25);
      x.file_created_at = chance(30) ? std::nullopt : std::optional<std::int64_t>(rng() % 50);
      row.id = test::insert_file(conn_, x);
      for (auto t : tags_) {
        if (chance(35)) {
          // The link is written to the database and to the copy in one step; if either were left
          // out, the tag filters would disagree.
          test::link_tag(conn_, row.id, t);
          row.tags.insert(t);
        }
      }
      rows_.push_back(std::move(row));
    }
  }

  // A filter with all 19 keys set, from pools that keep many results non-empty.
  FiltersDto every_key_filter(std::mt19937& rng) {
    // Draws from the caller's generator, so each test has its own repeatable run of filters.
    // Values that appear twice in a pool are drawn more often, which keeps loose conditions
    // common.
    auto pick = [&](const auto& pool) { return pool[rng() % pool.size()]; };
    FiltersDto f;
    // "Missing" with a capital is not the missing view; it must act like "all".
    f.sidebar_filter = pick(std::vector<std::string>{"all", "all", "favorites", "withComments", "missing", "Missing"});
    f.folder_id = pick(std::vector<std::int64_t>{sources_[0], sources_[0], sources_[1]});
    f.subdir_path = pick(std::vector<std::string>{"", "/r/a", "/r/a/", "/r/a/x", "/r/a b", "/r"});
    f.search = pick(std::vector<std::string>{"k", "kick", "\"kick 3\"", "1", "%", "_", "hat_1 pad", " ", "a\"1"});
    // The bounds are always set, so files without a duration drop out even at 0 to 1000. Drawing
    // 3.0 for both ends gives an empty range.
    f.duration_min = pick(std::vector<double>{0.0, 0.0, 1.0, 3.0});
    f.duration_max = pick(std::vector<double>{1000.0, 1000.0, 30.0, 3.0});
    f.bpm_min = pick(std::vector<double>{0.0, 0.0, 120.0});
    f.bpm_max = pick(std::vector<double>{500.0, 500.0, 128.5});
    f.bpm_in = pick(std::vector<std::vector<double>>{{}, {}, {120.0, 128.5}, {90.0, 140.0, 120.0}});
    f.size_min = pick(std::vector<std::int64_t>{0, 0, 102400});
    // 1 << 30 lies above every generated size, so this bound removes only the files whose size is
    // NULL.
    f.size_max = pick(std::vector<std::int64_t>{1 << 30, 1 << 30, 10485760});
    f.sample_rate = pick(rates_);
    f.bit_depth = pick(depths_);
    f.channels = static_cast<std::int64_t>(1 + rng() % 2);
    f.category = pick(std::vector<std::string>{"", "", "none", "bd"});
    // The lists cover no tag, one, a repeated one, two with a repeat, and one next to an id that
    // no file carries.
    f.tag_ids = pick(std::vector<std::vector<std::int64_t>>{
        {}, {tags_[0]}, {tags_[1], tags_[1]}, {tags_[0], tags_[2], tags_[0]}, {tags_[3], 999}});
    f.tag_mode = pick(std::vector<std::string>{"all", "any", "ALL"});
    // "bogus" is there for the fallback to newest first; "ASC" below must sort descending.
    f.sort_by = pick(std::vector<std::string>{"name", "duration", "bpm", "fileSize", "channels", "bitDepth",
                                              "sampleRate", "peakAbs", "rmsTotal", "dateAdded", "fileCreatedAt",
                                              "category", "isFavorite", "comment", "bogus"});
    f.sort_dir = pick(std::vector<std::string>{"asc", "desc", "ASC"});
    return f;
  }

  db::Connection conn_ = test::open_memory_library();
  std::vector<std::int64_t> sources_;
  std::vector<std::int64_t> tags_;
  std::vector<Row> rows_;
  const std::vector<std::int64_t> rates_ = {44100, 48000, 96000};
  const std::vector<std::int64_t> depths_ = {16, 24, 32};
};

TEST_F(GeneratedLibrary, EveryKeySetMatchesAFilterWrittenOut) {
  std::mt19937 rng(11);
  // Counts the filters that selected something, since comparing two empty results proves little.
  int non_empty = 0;
  for (int i = 0; i < 400; ++i) {
    const FiltersDto f = every_key_filter(rng);
    auto answer = build_file_query(conn_, f);
    ASSERT_TRUE(answer.ok()) << answer.error();
    std::vector<const Row*> expected;
    for (const auto& r : rows_) {
      if (passes(r, f)) expected.push_back(&r);
    }
    // order() gives 0 for rows whose order is open; the stable sort leaves those as they were
    // inserted, which need not be how the database returns them.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Row* a, const Row* b) { return order(a->file, b->file, f) < 0; });
    std::set<std::int64_t> got_ids;
    std::set<std::int64_t> want_ids;
    for (const auto& file : answer.value()) got_ids.insert(file.id);
    for (const Row* r : expected) want_ids.insert(r->id);
    // Must stop the test on a mismatch: the loop below indexes the answer by the expected
    // positions and looks ids up, and equal sets make both valid.
    ASSERT_EQ(got_ids, want_ids) << "filter " << i;
    // Same order up to rows the sort leaves open.
    std::map<std::int64_t, const Row*> by_id;
    for (const auto& r : rows_) by_id[r.id] = &r;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      // The two rows at a position may be different files, as long as no sort key separates them.
      // Comparing ids would fail on ties, which the query may return in any order.
      ASSERT_EQ(order(by_id.at(answer.value()[k].id)->file, expected[k]->file, f), 0)
          << "filter " << i << " position " << k;
    }
    if (!expected.empty()) ++non_empty;
  }
  // More than 40 of the 400 filters must select rows. If the pools are narrowed too far, this
  // fails and keeps the test from passing on empty answers.
  EXPECT_GT(non_empty, 40);
}

// The answer written straight from the rows is byte for byte the records
// written out, for every kind of filter and sort.
TEST_F(GeneratedLibrary, TheJsonAnswerIsTheRecordsWrittenOut) {
  std::mt19937 rng(23);
  for (int i = 0; i < 120; ++i) {
    // The first round uses the default filter, which brings all present rows with their NULLs; the
    // narrower filters often drop those.
    const FiltersDto f = i == 0 ? FiltersDto{} : every_key_filter(rng);
    auto records = build_file_query(conn_, f);
    auto json = file_query_json(conn_, f);
    ASSERT_TRUE(records.ok() && json.ok());
    ASSERT_EQ(json.value(), util::to_json(records.value())) << "filter " << i;
  }
}

// A JSON string written byte by byte, the slow way: the lossy UTF-8 text
// with quotes, backslashes and control bytes escaped.
std::string plain_json_string(const std::string& raw) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  // Invalid bytes are replaced before escaping, so what is escaped is already valid UTF-8.
  for (const char ch : paths::to_utf8_lossy(raw)) {
    // Where char is signed, bytes from 0x80 up are negative. They would pass for control bytes
    // below and give a wrong index into kHex.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

TEST_F(FileList, TheJsonAnswerWritesOddTextsAndNumbersAsTheRecordsDo) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Odd {
    std::string name;
    double duration;
  };
  // Awkward bytes at every offset of an 8-byte word, so the word-at-a-time
  // copy meets them on both sides of a word's edge.
  std::vector<Odd> odd = {
      {"quote \" and back\\slash.wav", 1e21},
      {"ctrl \x01\x1f tab\t new\nline \b\f\r del \x7f.wav", 1.5e-7},
      {"bad \xff utf8 \xe2\x82 cut.wav", -0.0},
      {"ok \xc3\xa9\xe2\x82\xac\xf0\x9f\xa5\x81 multi.wav", 123456789012345678.0},
      {"a long plain ascii name of many words that runs well past eight bytes.wav", 0.1},
      {"\"\"\"\"\"\"\"\"\"\".wav", 5e-324},
      {"", 1.7976931348623157e308},
      {"surrogate \xed\xa0\x80 overlong \xc0\xaf \xe0\x80\xaf beyond \xf4\x90\x80\x80 cut4 \xf0\x9f\x98", kInf},
      {"\xf0\x90\x8d\x88\xf0\x9d\x84\x9e non-BMP only \xf4\x8f\xbf\xbf", -kInf},
      {std::string("nul \0 inside", 12), 0.30000000000000004},
  };
  // 17 offsets cover two whole words and the first byte of a third. The five bytes take turns, so
  // offset 7, the end of the first word, holds 0x01 and offset 8, the start of the next, holds
  // 0x80.
  for (int at = 0; at < 17; ++at) {
    std::string name(24, 'x');
    // A quote, a backslash, a control byte, a lone continuation byte and a lead byte. The last is
    // followed by 'x' and not by its second byte, so it counts as cut off.
    name[static_cast<std::size_t>(at)] = "\"\\\x01\x80\xc3"[at % 5];
    odd.push_back({name, 0.05 + at / 1e6});
  }
  for (std::size_t i = 0; i < odd.size(); ++i) {
    test::FileRow r;
    r.folder_id = lib_.main_folder;
    // The index keeps the paths apart, whatever the name holds, even when it is empty.
    r.path = "/samples/main/odd/" + std::to_string(i) + odd[i].name;
    r.name = odd[i].name;
    r.duration = odd[i].duration;
    // Row 7 has an infinite duration and is added by hand so that its tempo is infinite too; the
    // text check below expects null for both.
    r.bpm = i % 3 == 0 || i == 7 ? std::optional<double>(-odd[i].duration) : std::nullopt;
    r.bpm_source = i % 2 == 0 ? std::optional<std::string>("src " + odd[i].name) : std::nullopt;
    // SQLite stores a bound NaN as NULL, so these rows test a missing peak next to fractions with
    // many digits.
    r.peak_abs = i % 4 == 1 ? std::optional<double>(std::nan("")) : std::optional<double>(1.0 / (3.0 + i));
    r.rms_total = 1e-7 * static_cast<double>(i);
    // Row 0 holds the largest 64-bit integer and row 1 the smallest; both are looked for in the
    // text below.
    r.file_size = i == 1 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max() - i;
    r.comment = std::string("c ") + odd[i].name;
    r.category = i % 2 == 0 ? std::optional<std::string>("bd") : std::nullopt;
    r.date_added = 9000 + static_cast<std::int64_t>(i);
    r.file_created_at = i % 2 == 0 ? std::optional<std::int64_t>(-static_cast<std::int64_t>(i)) : std::nullopt;
    const auto id = test::insert_file(conn_, r);
    if (i % 2 == 0) test::link_tag(conn_, id, lib_.tag("drums"));
  }
  // Whole numbers stored in real columns read as floats.
  test::exec_sql(conn_, "UPDATE files SET duration = 3, bpm = 120 WHERE name = ''");
  FiltersDto missing;
  missing.sidebar_filter = "missing";
  // Both views are needed, because one answer holds either present or missing files.
  for (const FiltersDto& f : {FiltersDto{}, missing}) {
    auto records = build_file_query(conn_, f);
    auto json = file_query_json(conn_, f);
    ASSERT_TRUE(records.ok() && json.ok());
    EXPECT_EQ(json.value(), util::to_json(records.value()));
  }
  // The texts, checked against the slow escaping as well.
  const std::string all = file_query_json(conn_, FiltersDto{}).value();
  for (const auto& o : odd) {
    // The key in front and the comma behind pin the whole field, so a text that is merely
    // contained in a longer one does not count as found.
    EXPECT_NE(all.find("\"name\":" + plain_json_string(o.name) + ","), std::string::npos) << o.name;
    EXPECT_NE(all.find("\"comment\":" + plain_json_string("c " + o.name) + ","), std::string::npos) << o.name;
  }
  // This is the last listed row, number 9: its index is divisible by 3, so it has a tempo, the
  // negated duration.
  EXPECT_NE(all.find("\"duration\":0.30000000000000004,\"bpm\":-0.30000000000000004,"), std::string::npos);
  // JSON has no infinity, so both signs must come out as null.
  EXPECT_NE(all.find("\"name\":" + plain_json_string(odd[7].name) + ",\"duration\":null,\"bpm\":null,"),
            std::string::npos);
  EXPECT_NE(all.find("\"name\":\"\",\"duration\":3.0,\"bpm\":120.0,"), std::string::npos);
  EXPECT_NE(all.find("\"fileSize\":-9223372036854775808,"), std::string::npos);
  EXPECT_NE(all.find("\"fileSize\":9223372036854775807,"), std::string::npos);
  EXPECT_NE(all.find("\"duration\":1e21,\"bpm\":-1e21,"), std::string::npos);
  FiltersDto none;
  none.category = "no such";
  auto empty = file_query_json(conn_, none);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), "[]");
}

// The whole answer at no row, one row and many rows: the records written
// out, and for the one row the text itself, field by field.
TEST(FileListAnswer, IsTheWholeTextAtNoneOneAndManyRows) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/s");
  // The name is left unset and the expected text shows the file name taken from the path. The
  // size, channels, bit depth and sample rate are also left alone and appear as 200000, 2, 24 and
  // 44100.
  test::FileRow one;
  one.folder_id = folder;
  one.path = "/s/Kick \"A\".wav";
  one.duration = 0.25;
  one.bpm = 120.5;
  one.bpm_source = "path";
  one.peak_abs = 0.5;
  one.category = "bd";
  one.comment = "tab\there";
  one.file_created_at = 7;
  one.date_added = 9;
  const auto id = test::insert_file(conn, one);
  // The ids are put in from the inserts; the rest is literal, so field order, spacing and number
  // format are all fixed by this text.
  const std::string one_text = "[{\"id\":" + std::to_string(id) + ",\"folderId\":" + std::to_string(folder) +
                               ",\"path\":\"/s/Kick \\\"A\\\".wav\",\"name\":\"Kick \\\"A\\\".wav\",\"duration\":0.25,"
                               "\"bpm\":120.5,\"bpmSource\":\"path\",\"fileSize\":200000,\"channels\":2,\"bitDepth\":24,"
                               "\"sampleRate\":44100,\"peakAbs\":0.5,\"rmsTotal\":null,\"category\":\"bd\","
                               "\"isFavorite\":false,\"comment\":\"tab\\there\",\"isMissing\":false,\"dateAdded\":9,"
                               "\"fileCreatedAt\":7,\"tags\":[]}]";
  auto answer = file_query_json(conn, FiltersDto{});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), one_text);

  FiltersDto none;
  none.search = "no such name";
  auto empty = file_query_json(conn, none);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), "[]");

  // Enough rows that the answer outgrows its first room many times over.
  test::exec_sql(conn,
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
                 "INSERT INTO files (folder_id, path, name, duration, bpm, date_added, comment) "
                 "SELECT 1, '/s/many/' || i || ' ' || hex(randomblob(40)) || '.wav', i || '.wav', i / 7.0, "
                 "CASE WHEN i % 3 = 0 THEN 90 + i % 50 END, i, '' FROM n");
  // The inserted paths hold random bytes, so this part cannot be compared with a fixed text. Both
  // calls read the same unchanged table and are compared with each other.
  auto records = build_file_query(conn, FiltersDto{});
  auto many = file_query_json(conn, FiltersDto{});
  ASSERT_TRUE(records.ok() && many.ok());
  // The recursion counts from 0 to 2999, which makes 3000 rows, plus the one above. If the insert
  // fell short, the answer would not be long enough to test growth.
  ASSERT_EQ(records.value().size(), 3001u);
  EXPECT_EQ(many.value(), util::to_json(records.value()));
}

TEST_F(FileList, TheJsonAnswerFailsOnAnUnreadableRowWithTheRecordsText) {
  // Each value has a storage class the column's reader does not accept and SQLite does not convert
  // on the way in: a blob stays a blob, 1.5 stays a real in an integer column, and 'long' stays
  // text.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"path", "x'41'"},      {"name", "x'00'"},      {"duration", "'long'"}, {"bpm", "x'01'"},
      {"bpm_source", "x'41'"}, {"file_size", "1.5"},  {"channels", "'two'"}, 
      {"is_favorite", "NULL"}, {"comment", "x'20'"},  {"date_added", "'when'"},
      {"file_created_at", "'then'"},
  };
  for (const auto& [column, value] : bad) {
    // The savepoint lets each column be spoiled alone; otherwise the first bad column would go on
    // deciding the error text.
    test::exec_sql(conn_, "SAVEPOINT bad");
    test::exec_sql(conn_, "UPDATE files SET " + column + " = " + value + " WHERE id = " +
                              std::to_string(lib_.file("snare")));
    auto records = build_file_query(conn_, FiltersDto{});
    auto json = file_query_json(conn_, FiltersDto{});
    // Undone before the assertions, because a failing ASSERT returns from the test at once and
    // would leave the savepoint open. The results already hold their error texts.
    test::exec_sql(conn_, "ROLLBACK TO bad");
    // Rolling back to a savepoint does not remove it; the release ends it, so the next round
    // starts outside a transaction.
    test::exec_sql(conn_, "RELEASE bad");
    ASSERT_FALSE(records.ok()) << column;
    ASSERT_FALSE(json.ok()) << column;
    // Callers may use either form, so the message must be the same in both, column index and type
    // names included.
    EXPECT_EQ(json.error(), records.error()) << column;
  }
}

TEST_F(FileList, TheCommandsJsonAnswerIsTheListWrittenOut) {
  auto db = test::make_app_db();
  test::make_catalogue_library(db->lock()->conn());
  auto records = commands::get_files(FiltersDto{}, *db);
  auto json = commands::get_files_json(FiltersDto{}, *db);
  ASSERT_TRUE(records.ok() && json.ok());
  // The command's answer is compared with the other command's records, so locking and serialising
  // are covered together with the query.
  EXPECT_EQ(json.value(), util::to_json(records.value()));
  db->poison();
  auto refused = commands::get_files_json(FiltersDto{}, *db);
  ASSERT_FALSE(refused.ok());
  // Spelled out and not taken from the constant, so a change of the wording itself is noticed.
  EXPECT_EQ(refused.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tolvy::catalogue
