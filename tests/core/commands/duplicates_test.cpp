/*
 * Drives duplicate search and duplicate removal against a small catalogue built per test, and
 * checks rows, counts, error texts and the statements that were run. Search tests insert rows that
 * differ in chosen metrics or names, then compare grouping, order and level; one checks the
 * command against a plain in-memory computation over generated rows. Removal tests extend the
 * search fixture, so they share its library and folder, and pass groups made of ids to drop and
 * ids to keep. Statement logs are opened after any rows are inserted, so that they hold only the
 * command's own work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "catalogue/file_row.h"
#include "commands/duplicate_removal.h"
#include "commands/duplicates.h"
#include "records/json.h"
#include "support/catalogue_edit.h"
#include "util/json.h"

namespace tolvy::commands {
namespace {

using test::FileRow;

// A present file with all seven metrics known; `duration` tells copies apart.
FileRow copy_of(std::int64_t folder, const std::string& name, double duration, const std::string& dir = "a") {
  // The metrics not set here keep the FileRow defaults, so two rows with the same duration agree
  // on all seven. `dir` changes only the path, which lets copies share a name without sharing a
  // path.
  FileRow r;
  r.folder_id = folder;
  r.path = "/samples/" + dir + "/" + name;
  r.name = name;
  r.duration = duration;
  r.peak_abs = 0.5;
  r.rms_total = 0.25;
  return r;
}

class Duplicates : public ::testing::Test {
 protected:
  test::EditLibrary lib;
  // Must stay below `lib`: members are initialised in declaration order, and this initializer
  // already inserts through the library.
  std::int64_t folder = lib.folder("/samples");

  std::int64_t add(FileRow r) { return lib.file(r); }
  std::int64_t add(const std::string& name, double duration, const std::string& dir = "a") {
    return lib.file(copy_of(folder, name, duration, dir));
  }
  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. On
  // failure the caller goes on with an empty list, so its own checks may fail as well.
  DuplicateList find() {
    auto r = get_duplicates(*lib.db);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : DuplicateList{};
  }
};

// "groupIndex level name id" per row.
std::vector<std::string> rows_of(const DuplicateList& list) {
  // Flattening to text lets one vector comparison cover group number, level, name, id and order,
  // and a mismatch prints readably, for example "0 green bass.wav 8".
  std::vector<std::string> out;
  for (const auto& r : list.rows) {
    out.push_back(std::to_string(r.group_index) + " " + std::string(duplicate_level_name(r.level)) + " " +
                  r.file.name + " " + std::to_string(r.file.id));
  }
  return out;
}

// c.wav has the duration of a.wav but no rms, so it forms no group and is the one file counted as
// skipped. d.wav lacks its peak too, yet is marked missing and so stays out of the count.
TEST_F(Duplicates, NoCopiesGiveNoRowsButStillCountFilesLackingAMetric) {
  add("a.wav", 1.0);
  add("b.wav", 2.0);
  auto no_levels = copy_of(folder, "c.wav", 1.0);
  no_levels.rms_total = std::nullopt;
  add(no_levels);
  auto missing = copy_of(folder, "d.wav", 5.0);
  missing.peak_abs = std::nullopt;
  missing.is_missing = 1;
  add(missing);
  const auto list = find();
  EXPECT_TRUE(list.rows.empty());
  EXPECT_EQ(list.groups, 0u);
  EXPECT_EQ(list.skipped_null, 1);
}

// Each variant alters one metric of an otherwise equal copy, so a group can only appear if that
// metric was left out of the comparison or compared loosely.
TEST_F(Duplicates, EachOfTheSevenMetricsMustBeExactlyEqual) {
  auto base = copy_of(folder, "x.wav", 1.0);
  struct Variant {
    const char* name;
    void (*change)(FileRow&);
  };
  // The replacement values must differ from the FileRow defaults, or the pair would stay equal and
  // form a group. The duration case uses the next double above 1.0, which a comparison with a
  // tolerance would accept. Lambdas without captures convert to the plain function pointer in
  // Variant.
  const Variant variants[] = {
      {"duration one ulp apart", [](FileRow& r) { r.duration = 1.0000000000000002; }},
      {"file size", [](FileRow& r) { r.file_size = *r.file_size + 1; }},
      {"channels", [](FileRow& r) { r.channels = 1; }},
      {"bit depth", [](FileRow& r) { r.bit_depth = 16; }},
      {"sample rate", [](FileRow& r) { r.sample_rate = 48000; }},
      {"peak", [](FileRow& r) { r.peak_abs = 0.5000001; }},
      {"rms", [](FileRow& r) { r.rms_total = 0.2500001; }},
  };
  for (const auto& v : variants) {
    // A new library per variant keeps the unchanged base rows of earlier rounds from pairing up
    // with each other. The folder id has to be taken again because it belongs to that library.
    test::EditLibrary fresh;
    const auto f = fresh.folder("/samples");
    base.folder_id = f;
    auto other = base;
    other.path = "/samples/b/x.wav";
    v.change(other);
    fresh.file(base);
    fresh.file(other);
    auto r = get_duplicates(*fresh.db);
    ASSERT_TRUE(r.ok()) << v.name;
    EXPECT_EQ(r->groups, 0u) << v.name;
  }
}

// Lacking only the peak is enough to drop the second file, which leaves one candidate, and one
// file makes no group.
TEST_F(Duplicates, AFileWithoutLevelsIsNoCandidateEvenBesideItsCopy) {
  add("kick.wav", 1.0, "a");
  auto unmeasured = copy_of(folder, "kick.wav", 1.0, "b");
  unmeasured.peak_abs = std::nullopt;
  add(unmeasured);
  const auto list = find();
  EXPECT_EQ(list.groups, 0u);
  EXPECT_EQ(list.skipped_null, 1);
}

// Covers a missing file with full metrics and one without: the first would otherwise pair with the
// present kick.wav, the second would otherwise raise the skipped count.
TEST_F(Duplicates, MissingFilesAreNeitherCandidatesNorSkipped) {
  add("kick.wav", 1.0, "a");
  auto gone = copy_of(folder, "kick.wav", 1.0, "b");
  gone.is_missing = 1;
  add(gone);
  auto gone_unmeasured = copy_of(folder, "snare.wav", 2.0, "b");
  gone_unmeasured.is_missing = 1;
  gone_unmeasured.rms_total = std::nullopt;
  add(gone_unmeasured);
  const auto list = find();
  EXPECT_EQ(list.groups, 0u);
  EXPECT_EQ(list.skipped_null, 0);
}

TEST_F(Duplicates, GroupsAreLevelledAndOrdered) {
  // Yellow: names differ in letter case only; three members ordered by name then id.
  const auto y1 = add("kick.wav", 1.0, "b");
  const auto y2 = add("Kick.wav", 1.0, "a");
  const auto y3 = add("Kick.wav", 1.0, "c");
  // Two green groups sharing the first name keep their metric order.
  const auto g_long1 = add("snare.wav", 3.0, "a");
  const auto g_long2 = add("snare.wav", 3.0, "b");
  const auto g_short1 = add("snare.wav", 2.0, "c");
  const auto g_short2 = add("snare.wav", 2.0, "d");
  // A green group whose name sorts first.
  const auto g_a1 = add("bass.wav", 9.0, "a");
  const auto g_a2 = add("bass.wav", 9.0, "b");
  // A single file with no copy.
  add("lonely.wav", 4.0);

  const auto list = find();
  EXPECT_EQ(list.groups, 4u);
  // Has to build the same text as rows_of, since the two are compared as strings.
  auto row = [](int group, const char* level, const char* name, std::int64_t id) {
    return std::to_string(group) + " " + level + " " + name + " " + std::to_string(id);
  };
  // Green groups precede yellow ones, then the first name decides, then the metrics: bass, snare
  // at 2.0, snare at 3.0. In the yellow group "Kick.wav" sorts before "kick.wav" because upper
  // case has the lower byte value, so y1 comes last despite its lowest id; y2 and y3 tie on name
  // and fall back to id.
  EXPECT_EQ(rows_of(list), (std::vector<std::string>{
                               row(0, "green", "bass.wav", g_a1),
                               row(0, "green", "bass.wav", g_a2),
                               row(1, "green", "snare.wav", g_short1),
                               row(1, "green", "snare.wav", g_short2),
                               row(2, "green", "snare.wav", g_long1),
                               row(2, "green", "snare.wav", g_long2),
                               row(3, "yellow", "Kick.wav", y2),
                               row(3, "yellow", "Kick.wav", y3),
                               row(3, "yellow", "kick.wav", y1),
                           }));
}

// Pins the key order as well as the values: the file's fields lie directly in the row, with
// groupIndex and level after its last field, tags. Names tie here, so the lower id opens the list.
TEST_F(Duplicates, TheAnswerCarriesWholeFileRecordsInJson) {
  const auto a = add("kick.wav", 1.0, "a");
  add("kick.wav", 1.0, "b");
  const std::string json = util::to_json(find());
  EXPECT_TRUE(json.starts_with("{\"rows\":[{\"id\":" + std::to_string(a) + ",\"folderId\":")) << json;
  EXPECT_NE(json.find("\"tags\":[],\"groupIndex\":0,\"level\":\"green\"}"), std::string::npos) << json;
  EXPECT_TRUE(json.ends_with("],\"skippedNull\":0,\"groups\":1}")) << json;
}

// The whole candidate list read in order and grouped by its neighbours, as
// the answer is defined; the command lets the database pick the groups first.
std::string reference_answer(db::Connection& conn) {
  // Used as it stands to select candidates and negated to count skipped files, so each present
  // file falls on exactly one side. IS NOT NULL yields true or false, never NULL, which keeps the
  // negation exact.
  const std::string known =
      "duration IS NOT NULL AND file_size IS NOT NULL AND channels IS NOT NULL AND bit_depth IS NOT NULL AND "
      "sample_rate IS NOT NULL AND peak_abs IS NOT NULL AND rms_total IS NOT NULL";
  // Sorting by all seven metrics puts equal files next to each other, which the neighbour scan
  // below depends on; name and id then fix the order inside a group.
  auto st = conn.prepare("SELECT " + std::string(catalogue::kFileSelectList) + " FROM files WHERE is_missing = 0 AND (" +
                         known +
                         ") ORDER BY duration, file_size, channels, bit_depth, sample_rate, peak_abs, rms_total, "
                         "name, id");
  std::vector<FileDto> all;
  while (st->step().value()) all.push_back(catalogue::map_file_row(*st).value());
  // Plain == on doubles: 0.0 and -0.0 match, while 1.0 and the next double do not. Two empty
  // optionals would also match, but the query has already removed rows with unknown metrics.
  auto same = [](const FileDto& a, const FileDto& b) {
    return a.duration == b.duration && a.file_size == b.file_size && a.channels == b.channels &&
           a.bit_depth == b.bit_depth && a.sample_rate == b.sample_rate && a.peak_abs == b.peak_abs &&
           a.rms_total == b.rms_total;
  };
  std::vector<std::vector<FileDto>> groups;
  // The loop header has no increment because i jumps to the end of each run. With durations 1, 1,
  // 2 the first run is [0, 2) and becomes a group; the next is [2, 3), a single file, and is
  // dropped.
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i + 1;
    while (j < all.size() && same(all[i], all[j])) ++j;
    if (j - i >= 2) groups.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i), all.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  // One differing name anywhere makes the group yellow; the comparison is exact, so case and
  // trailing spaces count.
  auto green = [](const std::vector<FileDto>& g) {
    return std::all_of(g.begin(), g.end(), [&](const FileDto& f) { return f.name == g.front().name; });
  };
  // Must be stable: groups with equal level and first name keep the metric order they got from the
  // query.
  std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
    if (green(a) != green(b)) return green(a);
    return a.front().name < b.front().name;
  });
  DuplicateList out;
  // Group numbers are given only after sorting, so they follow the final order and start at 0.
  for (std::size_t k = 0; k < groups.size(); ++k) {
    for (const auto& f : groups[k])
      out.rows.push_back({f, static_cast<std::uint32_t>(k), green(groups[k]) ? DuplicateLevel::Green : DuplicateLevel::Yellow});
  }
  out.groups = static_cast<std::uint32_t>(groups.size());
  auto count = conn.prepare("SELECT COUNT(*) FROM files WHERE is_missing = 0 AND NOT (" + known + ")");
  (void)count->step();
  out.skipped_null = count->get_i64(0).value();
  return util::to_json(out);
}

// A fixed seed repeats the data for a given build. The order in which the arguments of copy_of are
// evaluated is unspecified, so another compiler may deal names and durations differently; the
// expected answer is computed from the stored rows and follows along.
TEST_F(Duplicates, AGeneratedLibraryGetsTheAnswerOfTheWholeCandidateList) {
  std::mt19937 rng(5);
  auto pick = [&](const auto& pool) { return pool[rng() % pool.size()]; };
  // Holds two neighbouring doubles that must stay apart and two zeroes of opposite sign that
  // compare equal.
  const std::vector<double> durations = {0.5, 1.0, 1.0000000000000002, 2.0, -0.0, 0.0};
  const std::vector<std::int64_t> sizes = {100, 200};
  const std::vector<double> levels = {0.25, 0.5, 0.1};
  // Case and trailing-space variants of one name, so that groups with equal metrics can turn out
  // yellow.
  const std::vector<std::string> names = {"Kick.wav", "kick.wav", "Snare.wav", "Kick.wav ", "B.wav"};
  const std::vector<std::int64_t> tags = {lib.tag("one"), lib.tag("two")};
  // The pools allow 5 distinct durations, 2 sizes, 2 channel counts, 2 rates, 3 peaks and 3 rms
  // values, 360 combinations in all, so 700 files are bound to collide often. The running number
  // in the directory keeps paths distinct.
  for (int i = 0; i < 700; ++i) {
    FileRow r = copy_of(folder, pick(names), pick(durations), "d" + std::to_string(i));
    r.file_size = rng() % 15 == 0 ? std::nullopt : std::optional<std::int64_t>(pick(sizes));
    r.channels = 1 + static_cast<std::int64_t>(rng() % 2);
    r.sample_rate = rng() % 4 == 0 ? 48000 : 44100;
    r.peak_abs = pick(levels);
    r.rms_total = rng() % 20 == 0 ? std::nullopt : std::optional<double>(pick(levels));
    r.is_missing = rng() % 12 == 0 ? 1 : 0;
    r.comment = rng() % 3 == 0 ? "c" : "";
    const auto id = add(r);
    if (rng() % 3 == 0) lib.link(id, pick(tags));
  }
  // Runs before the test takes the guard below, because the command takes the library lock itself.
  const auto answer = get_duplicates(*lib.db);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Guards against a comparison that passes only because hardly any groups were generated.
  ASSERT_GT(answer->groups, 20u);
  auto g = lib.lock();
  EXPECT_EQ(util::to_json(answer.value()), reference_answer(g.conn()));
}

TEST_F(Duplicates, APoisonedLockIsRefused) {
  lib.db->poison();
  auto r = get_duplicates(*lib.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

// --- Removal

class DuplicateRemoval : public Duplicates {
 protected:
  // Starts with a space because it is appended directly to a SELECT list.
  std::string where(std::int64_t id) { return " FROM files WHERE id = " + std::to_string(id); }
  std::optional<std::string> comment(std::int64_t id) { return lib.text("SELECT comment" + where(id)); }
  std::optional<std::string> category(std::int64_t id) { return lib.text("SELECT category" + where(id)); }
  // Dereferences the result, so the row must still exist; use exists() for ids that may have been
  // deleted.
  std::int64_t favorite(std::int64_t id) { return *lib.integer("SELECT is_favorite" + where(id)); }
  bool exists(std::int64_t id) { return lib.integer("SELECT 1" + where(id)).has_value(); }
  // Sorted by tag id, so expected vectors must list tags in ascending id order, which here is the
  // order the tests create them in.
  std::vector<std::int64_t> tags(std::int64_t id) {
    return lib.integers("SELECT tag_id FROM file_tags WHERE file_id = " + std::to_string(id) + " ORDER BY tag_id");
  }
  std::int64_t file(const std::string& name, const std::optional<std::string>& cmt = "",
                    const std::optional<std::string>& cat = "none", std::int64_t fav = 0, std::int64_t missing = 0) {
    // The counter gives each file its own directory, so tests may reuse a name.
    auto r = copy_of(folder, name, 1.0, "d" + std::to_string(next_dir++));
    r.comment = cmt;
    r.category = cat;
    r.is_favorite = fav;
    r.is_missing = missing;
    // A non-null start value shows whether a category transfer clears the field or leaves it
    // alone.
    r.classified_by = 7;
    return add(r);
  }
  // In each group the first list holds the ids to remove and the second the ids to keep.
  Result<DeleteSummary> remove(const std::vector<DuplicateDeleteGroup>& groups, bool transfer = true,
                               DeleteMode mode = DeleteMode::LibraryOnly) {
    return delete_duplicates(groups, mode, transfer, lib.app, *lib.db);
  }
  int next_dir = 0;
};

// The empty log shows that the mode is rejected before any statement, not rolled back afterwards.
TEST_F(DuplicateRemoval, PermanentIsRefusedBeforeAnythingIsRead) {
  const auto a = file("a.wav");
  test::StatementLog log(lib);
  auto r = remove({{{a}, {}}}, true, DeleteMode::Permanent);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Duplicates can only be removed from the library or moved to the trash");
  EXPECT_TRUE(log.entries.empty());
  EXPECT_TRUE(exists(a));
}

// With both reasons to refuse present, the lock error wins, so the lock is taken before the mode
// is examined.
TEST_F(DuplicateRemoval, APoisonedLockIsReportedBeforeTheMode) {
  lib.db->poison();
  auto r = remove({}, true, DeleteMode::Permanent);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

TEST_F(DuplicateRemoval, AnEmptyRequestCommitsAnEmptyTransferAndAnswersZeroes) {
  test::StatementLog log(lib);
  auto r = remove({});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(util::to_json(r.value()), R"({"deleted":0,"missing":0,"failed":0,"error":null})");
  EXPECT_EQ(log.starting("BEGIN").size(), 2u);  // the transfer's and the deleter's
  EXPECT_EQ(log.starting("COMMIT").size(), 2u);
}

// Sources are tried in request order: blank, spaces and null_comment are passed over, real is
// copied with its outer spaces intact, and later is never used. Survivors are judged more strictly
// than sources: "" and NULL are filled, but a comment of two spaces counts as content and stays.
TEST_F(DuplicateRemoval, CommentsSkipBlankOnesAndOnlyFillEmptySurvivors) {
  const auto blank = file("a.wav", "");
  // Includes a no-break space, which trimming of ASCII whitespace alone would leave behind and
  // take for a real comment.
  const auto spaces = file("b.wav", " \t\u00A0");
  const auto null_comment = file("c.wav", std::nullopt);
  const auto real = file("d.wav", "  keep me as I am ");
  const auto later = file("e.wav", "second");
  const auto empty_survivor = file("s1.wav", "");
  const auto spaced_survivor = file("s2.wav", "  ");
  const auto null_survivor = file("s3.wav", std::nullopt);
  auto r = remove({{{blank, spaces, null_comment, real, later}, {empty_survivor, spaced_survivor, null_survivor}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 5);
  EXPECT_EQ(comment(empty_survivor), "  keep me as I am ");
  EXPECT_EQ(comment(spaced_survivor), "  ");
  EXPECT_EQ(comment(null_survivor), "  keep me as I am ");
}

// The first real category in request order wins, so sd is passed on and pad is not.
TEST_F(DuplicateRemoval, CategoriesSkipNoneAndEmptyAndOnlyFillUnsetSurvivors) {
  const auto none = file("a.wav", "", "none");
  const auto empty = file("b.wav", "", std::nullopt);
  const auto sd = file("c.wav", "", "sd");
  const auto pad = file("d.wav", "", "pad");
  const auto unset = file("s1.wav", "", "none");
  const auto null_cat = file("s2.wav", "", std::nullopt);
  const auto bd = file("s3.wav", "", "bd");
  auto r = remove({{{none, empty, sd, pad}, {unset, null_cat, bd}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(category(unset), "sd");
  EXPECT_EQ(category(null_cat), "sd");
  EXPECT_EQ(category(bd), "bd");
  // Writing a category clears classified_by, while the survivor that already had bd keeps its 7.
  EXPECT_FALSE(lib.integer("SELECT classified_by" + where(unset)).has_value());
  EXPECT_EQ(*lib.integer("SELECT classified_by" + where(bd)), 7);
}

// One favourite among the copies is enough to mark both survivors. s2 already has kick, which both
// copies also carry, and must end up with it once.
TEST_F(DuplicateRemoval, FavouritesOrAndTagsUniteOnEverySurvivor) {
  const auto plain = file("a.wav");
  const auto fav = file("b.wav", "", "none", 1);
  const auto s1 = file("s1.wav");
  const auto s2 = file("s2.wav");
  const auto kick = lib.tag("kick");
  const auto loud = lib.tag("loud");
  const auto mine = lib.tag("mine");
  lib.link(plain, kick);
  lib.link(fav, loud);
  lib.link(fav, kick);
  lib.link(s1, mine);
  lib.link(s2, kick);
  auto r = remove({{{plain, fav}, {s1, s2}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(favorite(s1), 1);
  EXPECT_EQ(favorite(s2), 1);
  EXPECT_EQ(tags(s1), (std::vector<std::int64_t>{kick, loud, mine}));
  EXPECT_EQ(tags(s2), (std::vector<std::int64_t>{kick, loud}));
  EXPECT_FALSE(exists(plain));
  EXPECT_FALSE(exists(fav));
}

// In library-only mode neither a missing survivor nor an empty survivor list holds back the
// removal, so both copies count as deleted.
TEST_F(DuplicateRemoval, AMissingSurvivorGetsNothingButTheCopiesStillGo) {
  const auto fav = file("a.wav", "note", "sd", 1);
  const auto gone = file("s.wav", "", "none", 0, 1);
  const auto lonely = file("b.wav", "x", "bd", 1);
  auto r = remove({{{fav}, {gone}}, {{lonely}, {}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 2);
  EXPECT_EQ(favorite(gone), 0);
  EXPECT_EQ(comment(gone), "");
  EXPECT_EQ(category(gone), "none");
}

// Without ids to delete there is nothing to collect, so the group costs no SELECT at all.
TEST_F(DuplicateRemoval, AGroupWithoutCopiesToRemoveIsNotTouched) {
  const auto s = file("s.wav");
  test::StatementLog log(lib);
  auto r = remove({{{}, {s}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 0);
  EXPECT_TRUE(log.starting("SELECT").empty());
  EXPECT_TRUE(exists(s));
}

TEST_F(DuplicateRemoval, WithoutTransferNothingIsReadAndSurvivorsKeepWhatTheyHad) {
  const auto fav = file("a.wav", "note", "sd", 1);
  const auto s = file("s.wav");
  test::StatementLog log(lib);
  auto r = remove({{{fav}, {s}}}, false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(log.starting("SELECT").empty());
  EXPECT_EQ(favorite(s), 0);
  EXPECT_EQ(comment(s), "");
  EXPECT_FALSE(exists(fav));
}

// Survivors are filtered against the delete lists of the whole request, not just their own group.
// Those lists hold source, both and doomed_elsewhere, which leaves keeper to receive the markup,
// and the deleted count is 3.
TEST_F(DuplicateRemoval, MarkupNeverGoesToAnIdThatTheRequestDeletes) {
  const auto source = file("a.wav", "note", "sd", 1);
  const auto both = file("b.wav");           // in both lists of the first group
  const auto doomed_elsewhere = file("c.wav");  // a survivor here, deleted by the second group
  const auto keeper = file("d.wav");
  const auto tag = lib.tag("kick");
  lib.link(source, tag);
  auto r = remove({{{source, both}, {both, doomed_elsewhere, keeper}}, {{doomed_elsewhere}, {}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 3);
  EXPECT_FALSE(exists(both));
  EXPECT_FALSE(exists(doomed_elsewhere));
  EXPECT_EQ(favorite(keeper), 1);
  EXPECT_EQ(comment(keeper), "note");
  EXPECT_EQ(category(keeper), "sd");
  EXPECT_EQ(tags(keeper), std::vector<std::int64_t>{tag});
}

// The transfer has to succeed before deletion starts: its error ends the command, the source row
// stays, and the survivor shows neither the favourite flag nor the tag.
TEST_F(DuplicateRemoval, ADatabaseErrorDuringTheTransferRemovesNothingAndKeepsNoMarkup) {
  const auto source = file("a.wav", "note", "sd", 1);
  const auto s = file("s.wav");
  const auto tag = lib.tag("kick");
  lib.link(source, tag);
  // Fires on an UPDATE that sets the comment column, so the transfer fails inside the database
  // with a known message.
  lib.sql("CREATE TRIGGER refuse_comment BEFORE UPDATE OF comment ON files BEGIN SELECT RAISE(ABORT, "
          "'comment refused'); END");
  auto r = remove({{{source}, {s}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "comment refused");
  EXPECT_TRUE(exists(source));
  EXPECT_EQ(favorite(s), 0);
  EXPECT_TRUE(tags(s).empty());
}

// The refusal is reported in the summary, so the call itself still succeeds. Library-only mode
// differs here: it does delete a group that has no survivor.
TEST_F(DuplicateRemoval, TrashModeRemovesNothingOfAGroupWithoutAKeptCopy) {
  const auto a = file("a.wav");
  auto r = remove({{{a}, {}}}, true, DeleteMode::Trash);
  ASSERT_TRUE(r.ok()) << r.error();
  // No survivor stays on disk, so the copy may not leave it: it fails, and
  // its row is neither removed nor marked.
  EXPECT_EQ(r->failed, 1);
  EXPECT_EQ(r->error, "No copy of the group stays; the copies of its group were not removed");
  EXPECT_EQ(*lib.integer("SELECT is_missing" + where(a)), 0);
  EXPECT_TRUE(lib.platform.trashed.empty());
}

}  // namespace
}  // namespace tolvy::commands
