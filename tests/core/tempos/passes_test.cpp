// The stored-tempo passes on in-memory libraries (numbered-pack re-check,
// one-shot clearing, octave correction) and the pure pack helpers behind
// them.
#include "tempos/passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drum_classifier/category.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"
#include "support/sql_rows.h"
#include "tempos/pack_rules.h"

namespace tolvy::tempos {
namespace {

using db::Connection;

namespace dc = drum_classifier;

// A default Tempo has neither value nor source and stands for a cleared row. The comparison is
// exact, so the expected numbers must be the very doubles that are stored.
struct Tempo {
  std::optional<double> bpm;
  std::optional<std::string> source;
  bool operator==(const Tempo&) const = default;
};

// Lets a failed comparison print the tempo and its source instead of raw bytes. It has to be in
// the namespace of Tempo for googletest to find it.
std::ostream& operator<<(std::ostream& os, const Tempo& t) {
  os << (t.bpm ? std::to_string(*t.bpm) : "null") << "/" << (t.source ? *t.source : "null");
  return os;
}

// A library in memory with one source folder, /lib/S. The connection is declared before the folder
// id because inserting the folder already uses it. Paths given to add and tempo are relative to
// that folder.
struct Lib {
  Connection conn = test::open_memory_library();
  std::int64_t folder = test::insert_folder(conn, "/lib/S");

  void add(const std::string& rel, std::optional<double> bpm, std::optional<std::string> source,
           std::string category = "none", std::optional<double> duration = 2.0, std::int64_t missing = 0) {
    test::FileRow f;
    f.folder_id = folder;
    f.path = "/lib/S/" + rel;
    f.bpm = bpm;
    f.bpm_source = std::move(source);
    f.category = std::move(category);
    f.duration = duration;
    f.is_missing = missing;
    test::insert_file(conn, f);
  }
  Tempo tempo(const std::string& rel) {
    auto st = conn.prepare("SELECT bpm, bpm_source FROM files WHERE path = ?1");
    st->bind(1, "/lib/S/" + rel);
    // A mistyped path is reported here by name; otherwise it would look like a wrong tempo.
    EXPECT_TRUE(st->step().value()) << rel;
    return {st->get_opt_f64(0).value(), st->get_opt_text(1).value()};
  }
};

// ---- pure helpers ----------------------------------------------------------------

TEST(SplitFolderAndStem, Table) {
  struct Row {
    const char* path;
    const char* folder;
    const char* stem;
  };
  // The split is at the last slash or backslash, which stays with the folder. Just the last
  // extension is dropped, so a.b.wav gives a.b, and a name that is all extension gives an empty
  // stem.
  const Row rows[] = {
      {"/a/b/Kick 01.wav", "/a/b/", "Kick 01"},
      {"a.b.wav", "", "a.b"},
      {"D:\\S\\x.wav", "D:\\S\\", "x"},
      {"/a/.wav", "/a/", ""},
      {"/a/noext", "/a/", "noext"},
      {"/a/", "/a/", ""},
  };
  for (const auto& r : rows) {
    const auto s = split_folder_and_stem(r.path);
    EXPECT_EQ(s.folder, r.folder) << r.path;
    EXPECT_EQ(s.stem, r.stem) << r.path;
  }
}

TEST(QuoteDrumCodes, QuotesEachCodeInOrder) {
  // The single quotes are part of the strings, which makes them SQL text literals.
  EXPECT_EQ(quote_drum_codes({dc::DrumCategory::bd, dc::DrumCategory::pr}), (std::vector<std::string>{"'bd'", "'pr'"}));
}

TEST(FoldBpmTowardReference, Table) {
  struct Row {
    double x;
    std::optional<double> r;
    double want;
  };
  // A tempo is halved or doubled when that brings it nearer to the reference: 87 toward 165
  // becomes 174. It moves by one octave at most: 200 toward 60 gives 100, although 50 would be
  // nearer. 20 toward 100 stays as it is, although 40 would be nearer, and without a reference
  // even 250 is kept.
  const Row rows[] = {
      {87, 165, 174}, {172, 165, 172}, {180, 88, 90},  {62, 122, 124},  {250, 100, 125}, {40, 100, 80},
      {20, 100, 20},  {120, {}, 120},  {250, {}, 250}, {120, 120, 120}, {200, 60, 100},
  };
  for (const auto& row : rows)
    EXPECT_EQ(fold_bpm_toward_reference(row.x, row.r), row.want) << row.x << " toward " << row.r.value_or(-1);
}

TEST(ReferenceTempo, MedianOfThreeOrMoreElseTheHint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(reference_tempo({120, 122, 124}, 88.0), 122.0);
  // With an even count the middle two are averaged: sorted, 122 and 124 are in the middle and give
  // 123.
  EXPECT_EQ(reference_tempo({124, 120, 122, 130}, {}), 123.0);
  // NaN, zero and negative values do not count as tempos. Two usable ones are left here, too few
  // for a median, so the hint is used; the next line has no hint either and gives nothing.
  EXPECT_EQ(reference_tempo({100, 120, nan}, 165.0), 165.0);
  EXPECT_EQ(reference_tempo({100, -5, 0}, {}), std::nullopt);
}

TEST(GenreTempoHint, Table) {
  struct Row {
    const char* folder;
    std::optional<double> hint;
  };
  // Words are matched whole apart from digits at the end: dnb174 counts as DnB, while Housework
  // and boombap match nothing. DnB alone gives 165, but DnB Lofi gives no hint.
  const Row rows[] = {
      {"DnB Loops/", 165.0}, {"dnb174/", 165.0},         {"Drum and Bass/", 165.0},   {"Drum n Bass", 165.0},
      {"Big Room", 165.0},   {"Hip Hop/", 88.0},         {"Lo-Fi Keys", 88.0},        {"boombap", std::nullopt},
      {"Boom Bap", 88.0},    {"DnB Lofi", std::nullopt}, {"Drum&Bass", std::nullopt}, {"Housework", std::nullopt},
      {"Trap/Hats", 165.0},  {"", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(genre_tempo_hint(r.folder), r.hint) << r.folder;
  // Text is lowered and split at the ampersand as well as at spaces. The "and" or "n" is therefore
  // missing from Drum&Bass, which gets no hint in the table above.
  EXPECT_EQ(genre_tokens("Drum&Bass 174"), (std::vector<std::string>{"drum", "bass", "174"}));
}

TEST(ReferenceFolders, FromThePackUpToTheSource) {
  // The nearest folder comes first, and the source itself is the last. Trailing slashes are
  // dropped, so both spellings of the source compare equal. The results are views, so the strings
  // passed in must outlive them; the literals here do.
  EXPECT_EQ(reference_folders("/lib/S/Kit/Sub/", "/lib/S"),
            (std::vector<std::string_view>{"/lib/S/Kit/Sub", "/lib/S/Kit", "/lib/S"}));
  EXPECT_EQ(reference_folders("/lib/S/", "/lib/S/"), (std::vector<std::string_view>{"/lib/S"}));
  EXPECT_TRUE(reference_folders("/other/x/", "/lib/S").empty());
}

TEST(CorrectPackTempos, SameLengthFilesAgreeWhenOneNumberLeads) {
  // Files of one length vote: 170 has two votes against one for 85, so 85 is raised to 170. In the
  // tie below nobody leads, and without a reference both stay.
  const auto three = correct_pack_tempos({{85, 2.0}, {170, 2.0}, {170, 2.0}}, std::nullopt);
  EXPECT_EQ(three, (std::vector<double>{170, 170, 170}));
  const auto tie = correct_pack_tempos({{85, 2.0}, {170, 2.0}}, std::nullopt);
  EXPECT_EQ(tie, (std::vector<double>{85, 170}));
  // The file without a length cannot vote with the others; it is folded toward the reference 165
  // instead, which also makes 85 into 170.
  const auto no_length = correct_pack_tempos({{85, std::nullopt}, {170, 2.0}, {170, 2.0}}, 165.0);
  EXPECT_EQ(no_length, (std::vector<double>{170, 170, 170}));
  // Votes are counted in whole BPM, so 85.4 counts as 85, and the agreed number is written in that
  // form.
  const auto single = correct_pack_tempos({{85.4, 2.0}, {85.4, 2.0004}}, std::nullopt);
  EXPECT_EQ(single, (std::vector<double>{85, 85})) << "2.000 and 2.0004 s are one length in whole ms";
}

// ---- recheck_path_bpms -------------------------------------------------------------

TEST(RecheckPathBpms, RunningNumbersOfANumberedPackAreCleared) {
  Lib lib;
  // The files start without a tempo. They are there to make the folder a numbered pack; the few
  // that matter get their values below.
  for (int i = 1; i <= 100; ++i) lib.add("Beats/Beat " + std::to_string(i) + ".wav", {}, {});
  // Changes tempo and source of one existing file, so the numbering of the pack stays complete.
  auto set = [&](const std::string& rel, double bpm, const char* source) {
    auto st = lib.conn.prepare("UPDATE files SET bpm = ?1, bpm_source = ?2 WHERE path = ?3");
    st->bind(1, bpm).bind(2, source).bind(3, "/lib/S/" + rel);
    ASSERT_TRUE(st->run().ok());
  };
  set("Beats/Beat 95.wav", 95, "path");
  set("Beats/Beat 80.wav", 80, "path");
  set("Beats/Beat 7.wav", 130, "path");  // differs, but nothing backs it
  set("Beats/Beat 60.wav", 60, "acid");  // not a path tempo
  set("Beats/Beat 61.wav", 61, "manual");
  lib.add("Other/Beat 95.wav", 95, "path");  // not a pack
  ASSERT_TRUE(recheck_path_bpms(lib.conn).ok());
  EXPECT_EQ(lib.tempo("Beats/Beat 95.wav"), Tempo{});
  EXPECT_EQ(lib.tempo("Beats/Beat 80.wav"), Tempo{});
  // 130 is not the number in the name, yet it goes: in a numbered pack a path tempo stays only
  // when the name or a marked folder backs it.
  EXPECT_EQ(lib.tempo("Beats/Beat 7.wav"), Tempo{});
  // Tempos from other sources are kept even where they equal the running number, as 60 and 61 do
  // here.
  EXPECT_EQ(lib.tempo("Beats/Beat 60.wav"), (Tempo{60.0, "acid"}));
  EXPECT_EQ(lib.tempo("Beats/Beat 61.wav"), (Tempo{61.0, "manual"}));
  EXPECT_EQ(lib.tempo("Other/Beat 95.wav"), (Tempo{95.0, "path"}));
}

TEST(RecheckPathBpms, ATempoBackedByTheNameOrAMarkedFolderStays) {
  Lib lib;
  // The name itself says 120bpm, which backs the tempo although the files are numbered.
  for (int i = 1; i <= 5; ++i) lib.add("Pack/Loop 120bpm " + std::to_string(i) + ".wav", 120, "path");
  for (int i = 1; i <= 6; ++i) {
    // The two folders differ in the BPM mark alone: a bare 95 in the folder name does not back the
    // tempo, 95 BPM does. The sixth file of the unmarked folder is flagged missing, to show that
    // such rows are checked too.
    lib.add("Loop 95/Loop " + std::to_string(i) + ".wav", 95, "path", "none", 2.0, i == 6 ? 1 : 0);
    lib.add("Loop 95 BPM/Loop " + std::to_string(i) + ".wav", 95, "path");
  }
  ASSERT_TRUE(recheck_path_bpms(lib.conn).ok());
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(lib.tempo("Pack/Loop 120bpm " + std::to_string(i) + ".wav"), (Tempo{120.0, "path"})) << i;
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(lib.tempo("Loop 95/Loop " + std::to_string(i) + ".wav"), Tempo{}) << i << " (missing ones too)";
    EXPECT_EQ(lib.tempo("Loop 95 BPM/Loop " + std::to_string(i) + ".wav"), (Tempo{95.0, "path"})) << i;
  }
}

// A stored path or source that is not UTF-8, or not text at all, is a column
// error of either query, in any row of the library: the pass fails and clears
// nothing, not even the running numbers it found.
TEST(RecheckPathBpms, TextThatIsNotUtf8IsAColumnError) {
  struct Row {
    const char* name;
    const char* sql;
    const char* error;
  };
  // CAST AS TEXT changes the type without checking the encoding, which is how invalid text gets
  // into the column; a bare X literal stays a blob. The index in the message is the column in the
  // failing query, so path is 0 in the first and 1 in the second. The last case has a bad value
  // for each query, and the first query's error must be the one reported.
  const Row rows[] = {
      {"path of a path tempo (first query)",
       "UPDATE files SET path = CAST(X'2F6C69622F532F4F746865722FFF2E776176' AS TEXT) WHERE path = "
       "'/lib/S/Other/x.wav'",
       "Invalid UTF-8 text at index: 0, name: path"},
      {"path of a row without a tempo (second query)",
       "UPDATE files SET path = CAST(X'2F6C69622F532F4F746865722FFF2E776176' AS TEXT), bpm = NULL, "
       "bpm_source = NULL WHERE path = '/lib/S/Other/x.wav'",
       "Invalid UTF-8 text at index: 1, name: path"},
      {"source of a row",
       "UPDATE files SET bpm_source = CAST(X'70617468FF' AS TEXT) WHERE path = '/lib/S/Other/x.wav'",
       "Invalid UTF-8 text at index: 3, name: bpm_source"},
      {"path stored as bytes in a row without a tempo",
       "UPDATE files SET path = X'2F782E776176', bpm = NULL, bpm_source = NULL WHERE path = "
       "'/lib/S/Other/x.wav'",
       "Invalid column type Blob at index: 1, name: path (expected Text)"},
      {"source stored as bytes in a row of another folder",
       "UPDATE files SET bpm = NULL, bpm_source = X'70' WHERE path = '/lib/S/Other/x.wav'",
       "Invalid column type Blob at index: 3, name: bpm_source (expected Text or Null)"},
      {"path of a path tempo after a row whose source is bytes",
       "UPDATE files SET bpm = NULL, bpm_source = X'70' WHERE path = '/lib/S/Kicks/Kick 3.wav';"
       "UPDATE files SET path = CAST(X'2F6C69622F532F4F746865722FFF2E776176' AS TEXT) WHERE path = "
       "'/lib/S/Other/x.wav'",
       "Invalid UTF-8 text at index: 0, name: path"},
  };
  for (const auto& r : rows) {
    Lib lib;
    for (int i = 1; i <= 6; ++i) lib.add("Kicks/Kick " + std::to_string(i) + ".wav", i == 1 ? 120.0 : 2.0 * i, "path");
    lib.add("Other/x.wav", 100, "path");
    // The value is spoiled after the insert, so the rest of the library is intact and the pass has
    // running numbers it could clear.
    test::exec_sql(lib.conn, r.sql);
    const auto s = recheck_path_bpms(lib.conn);
    ASSERT_FALSE(s.ok()) << r.name;
    EXPECT_EQ(s.error(), r.error) << r.name;
    // Kick 2 holds 2 * 2 = 4 as a path tempo, which a successful pass would clear.
    EXPECT_EQ(lib.tempo("Kicks/Kick 2.wav"), (Tempo{4.0, "path"})) << r.name;
  }
}

// ---- clear_drum_oneshot_bpms --------------------------------------------------------

TEST(ClearDrumOneshotBpms, Table) {
  Lib lib;
  struct Row {
    const char* rel;
    const char* category;
    Tempo before;
    Tempo after;
  };
  // A drum category loses its tempo whether it came from the path, a chunk or the audio; a manual
  // one stays. The categories pad and none are left alone.
  const Row rows[] = {
      {"a.wav", "sd", {120.0, "acid"}, {}},
      {"b.wav", "sd", {120.0, "manual"}, {120.0, "manual"}},
      {"c.wav", "pad", {120.0, "path"}, {120.0, "path"}},
      {"d.wav", "bd", {140.0, "audio"}, {}},
      {"e.wav", "pr", {140.0, "path"}, {}},
      {"f.wav", "none", {140.0, "path"}, {140.0, "path"}},
  };
  // The rows are added as missing files, so the clearing must not depend on that flag.
  for (const auto& r : rows) lib.add(r.rel, r.before.bpm, r.before.source, r.category, 2.0, 1);
  ASSERT_TRUE(clear_drum_oneshot_bpms(lib.conn).ok());
  for (const auto& r : rows) EXPECT_EQ(lib.tempo(r.rel), r.after) << r.rel;
}

// ---- correct_bpm_octaves -------------------------------------------------------------

TEST(CorrectBpmOctaves, Table) {
  Lib lib;
  struct Row {
    const char* rel;
    double bpm;
    const char* source;
    std::optional<double> duration;
    double want;
  };
  // Known/a.wav folds toward 122, the median of three known tempos in its folder. Kit/Sub has just
  // two, so the three at 100 in Kit decide and 160 becomes 80; toward 170 it would have stayed.
  // Plain has neither known tempos nor a genre, so its files of 2 s vote and 85 becomes 170.
  // Plain/d.wav has no length and keeps 250: the known tempos of the other packs do not reach it.
  const Row rows[] = {
      {"DnB Loops/a.wav", 87, "audio", 2.0, 174},
      {"DnB Loops/b.wav", 172, "audio", 3.0, 172},
      {"Hip Hop/a.wav", 180, "audio", 2.0, 90},
      {"DnB Lofi/a.wav", 87, "audio", 2.0, 87},
      {"Known/p1.wav", 120, "path", 1.0, 120},
      {"Known/p2.wav", 122, "path", 1.1, 122},
      {"Known/p3.wav", 124, "manual", 1.2, 124},
      {"Known/a.wav", 62, "audio", 2.0, 124},
      {"Kit/k1.wav", 100, "path", 1.0, 100},
      {"Kit/k2.wav", 100, "path", 1.0, 100},
      {"Kit/k3.wav", 100, "path", 1.0, 100},
      {"Kit/Sub/s1.wav", 170, "path", 1.0, 170},
      {"Kit/Sub/s2.wav", 170, "path", 1.0, 170},
      {"Kit/Sub/a.wav", 160, "audio", 2.0, 80},
      {"Plain/a.wav", 85, "audio", 2.0, 170},
      {"Plain/b.wav", 170, "audio", 2.0, 170},
      {"Plain/c.wav", 170, "audio", 2.0, 170},
      {"Plain/d.wav", 250, "audio", {}, 250},
      {"Near/a.wav", 120.0000001, "audio", 2.0, 120.0000001},
      {"Near/b.wav", 120, "audio", 2.0, 120},
  };
  for (const auto& r : rows) lib.add(r.rel, r.bpm, r.source, "none", r.duration);
  ASSERT_TRUE(correct_bpm_octaves(lib.conn).ok());
  // The source is compared as well: a folded tempo still counts as coming from the audio. For
  // Near/a.wav the exact comparison shows that a difference of 0.0000001 is not written back.
  for (const auto& r : rows) EXPECT_EQ(lib.tempo(r.rel), (Tempo{r.want, r.source})) << r.rel;
}

TEST(CorrectBpmOctaves, ALibraryWithoutAudioTempoIsLeftAlone) {
  Lib lib;
  // The genre would fold 180 to 90 if the tempo came from the audio; a path tempo is not touched.
  lib.add("Hip Hop/a.wav", 180, "path");
  ASSERT_TRUE(correct_bpm_octaves(lib.conn).ok());
  EXPECT_EQ(lib.tempo("Hip Hop/a.wav"), (Tempo{180.0, "path"}));
}

// ---- the whole passes of a scan -----------------------------------------------------------

// The scan's whole run reads the table once for its first two passes; it must
// leave every row as the three passes do one after the other, and fail with
// their errors. Each library holds what those passes act on: numbered packs
// whose path tempos go (one of them a snare's, which the re-check clears
// before the one-shot clearing looks), drum one-shots with tempos of every
// source, audio tempos to fold; or no path
// tempo at all; or a value the passes refuse.
TEST(RunScanTempoPasses, AFirstRunLeavesTheRowsAndErrorsOfTheThreePasses) {
  struct Case {
    const char* name;
    std::function<void(Lib&)> fill;
  };
  auto packs = [](Lib& lib) {
    for (int i = 1; i <= 12; ++i) {
      // Beat 3 has the tempo 3 from its path and is a snare, so both the re-check and the one-shot
      // clearing have a reason to clear it.
      const std::string n = std::to_string(i);
      lib.add("Beats/Beat " + n + ".wav", i == 3 ? std::optional<double>(3) : std::nullopt,
              i == 3 ? std::optional<std::string>("path") : std::nullopt, i == 3 ? "sd" : "none");
      lib.add("Loop 95/Loop " + n + ".wav", 95, "path", i % 2 ? "none" : "bd");
      lib.add("Loop 95 BPM/Loop " + n + ".wav", 95, "path");
    }
    // The name backs this tempo, so the re-check keeps it, and the one-shot clearing then removes
    // it because of the category.
    lib.add("Beats/Beat 7 140bpm.wav", 140, "path", "bd");
  };
  auto oneshots = [](Lib& lib) {
    const char* sources[] = {"path", "acid", "audio", "manual"};
    const char* categories[] = {"bd", "sd", "ch", "oh", "pr", "cl", "cy", "rd", "rm", "tm", "pad", "none", "loop"};
    int n = 0;
    for (const char* c : categories) {
      for (const char* src : sources) {
        ++n;
        // Pairs each of the 13 categories with each of the 4 sources, 52 files with tempos from
        // 101 to 152. The distinct numbers make a row changed by mistake easy to tell.
        lib.add("Kit/Hit " + std::to_string(n) + ".wav", 100 + n, src, c, 0.5);
      }
    }
    lib.add("Kit/No tempo.wav", {}, {}, "bd", 0.5);
  };
  auto octaves = [](Lib& lib) {
    lib.add("Hip Hop/a.wav", 180, "audio");
    lib.add("Hip Hop/b.wav", 180, "audio");
    lib.add("DnB Loops/a.wav", 87, "audio", "none", 2.0, 1);
    lib.add("Known/p1.wav", 120, "path");
    lib.add("Known/p2.wav", 122, "path");
    lib.add("Known/p3.wav", 124, "manual");
    lib.add("Known/a.wav", 62, "audio");
  };
  const Case cases[] = {
      {"packs, one-shots and octaves",
       [&](Lib& lib) {
         packs(lib);
         oneshots(lib);
         octaves(lib);
       }},
      {"no path tempo", [&](Lib& lib) {
         oneshots(lib);
         test::exec_sql(lib.conn, "DELETE FROM files WHERE bpm_source = 'path'");
         octaves(lib);
         // octaves has just added path tempos of its own, Known/p1 and p2, so the delete has to be
         // repeated for the library to hold none.
         test::exec_sql(lib.conn, "DELETE FROM files WHERE bpm_source = 'path'");
       }},
      {"a path that is not UTF-8 in a row without a tempo",
       [&](Lib& lib) {
         packs(lib);
         oneshots(lib);
         test::exec_sql(lib.conn,
                        "UPDATE files SET path = CAST(X'2F6C69622F532F4F746865722FFF2E776176' AS TEXT) WHERE name = "
                        "'Beat 5.wav'");
       }},
      {"a path tempo whose path is bytes",
       [&](Lib& lib) {
         packs(lib);
         oneshots(lib);
         // The cast keeps the bytes of the path and changes the type alone, which is enough for
         // reading it as text to fail.
         test::exec_sql(lib.conn, "UPDATE files SET path = CAST(path AS BLOB) WHERE name = 'Beat 7 140bpm.wav'");
       }},
      {"a source stored as bytes without a tempo",
       [&](Lib& lib) {
         packs(lib);
         test::exec_sql(lib.conn, "UPDATE files SET bpm_source = X'70' WHERE name = 'Beat 4.wav'");
       }},
      {"a source stored as bytes before a path tempo whose path is bytes",
       [&](Lib& lib) {
         packs(lib);
         oneshots(lib);
         // The row with the bad source was inserted first, but the separate passes read the path
         // tempos before the full table. A single read must still report the error they would meet
         // first.
         test::exec_sql(lib.conn,
                        "UPDATE files SET bpm_source = X'70' WHERE name = 'Beat 4.wav';"
                        "UPDATE files SET path = CAST(path AS BLOB) WHERE name = 'Beat 7 140bpm.wav'");
       }},
      {"a tempo stored as text",
       [&](Lib& lib) {
         packs(lib);
         oneshots(lib);
         // SQLite keeps the word as text because it cannot be turned into a number.
         test::exec_sql(lib.conn, "UPDATE files SET bpm = 'fast' WHERE name = 'Hit 2.wav'");
       }},
  };
  const std::string all = "SELECT * FROM files ORDER BY id";
  for (const auto& c : cases) {
    Lib whole;
    Lib apart;
    c.fill(whole);
    // Both libraries are filled by the same calls in the same order, so their row ids agree and
    // the tables can be compared whole.
    c.fill(apart);
    const test::Rows before = test::rows(apart.conn, all);
    const auto s = run_scan_tempo_passes(whole.conn);  // a connection's first run is whole
    std::string error;
    {
      // The separate passes get one transaction around them, as the whole run has. If one fails,
      // the changes of the earlier ones are rolled back, and both libraries should be back at the
      // start.
      test::exec_sql(apart.conn, "BEGIN");
      Status t = recheck_path_bpms(apart.conn);
      if (t.ok()) t = clear_drum_oneshot_bpms(apart.conn);
      if (t.ok()) t = correct_bpm_octaves(apart.conn);
      test::exec_sql(apart.conn, t.ok() ? "COMMIT" : "ROLLBACK");
      if (!t.ok()) error = t.error();
    }
    // Success is an empty string on both sides, so one comparison covers the outcome and the
    // message.
    EXPECT_EQ(s.ok() ? std::string() : s.error(), error) << c.name;
    const test::Rows after = test::rows(apart.conn, all);
    EXPECT_EQ(test::rows(whole.conn, all), after) << c.name;
    // Two untouched libraries would also be equal, so a successful case must have changed
    // something. A failed one is rolled back and is expected to look as before.
    if (error.empty()) {
      EXPECT_NE(after, before) << c.name << ": the passes change nothing here";
    }
  }
}

// ---- the scan's transaction ------------------------------------------------------------

TEST(RunScanTempoPasses, AFailingPassLeavesEveryTempoAsItWas) {
  Lib lib;
  lib.add("Drums/Snare.wav", 120, "acid", "sd");
  lib.add("Hip Hop/a.wav", 180, "audio");
  // The trigger lets a tempo be set to NULL but refuses a number. The one-shot clearing therefore
  // succeeds, and the run fails later, when the octave correction writes 90, with a change already
  // made that has to be undone.
  test::exec_sql(lib.conn,
                 "CREATE TRIGGER refuse BEFORE UPDATE OF bpm ON files WHEN NEW.bpm IS NOT NULL "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto s = run_scan_tempo_passes(lib.conn);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "refused");
  EXPECT_EQ(lib.tempo("Drums/Snare.wav"), (Tempo{120.0, "acid"})) << "the one-shot clear is rolled back";
  // Autocommit is on again when no transaction is open, so the failed run must have ended its own.
  EXPECT_TRUE(lib.conn.autocommit());
  test::exec_sql(lib.conn, "DROP TRIGGER refuse");
  // The same connection must be usable after the failure: with the trigger gone, both changes go
  // through.
  ASSERT_TRUE(run_scan_tempo_passes(lib.conn).ok());
  EXPECT_EQ(lib.tempo("Drums/Snare.wav"), Tempo{});
  EXPECT_EQ(lib.tempo("Hip Hop/a.wav"), (Tempo{90.0, "audio"}));
}

}  // namespace
}  // namespace tolvy::tempos
