
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "records/audio_info.h"
#include "records/catalogue.h"
#include "records/deletion.h"
#include "records/file.h"
#include "records/folder.h"
#include "records/jobs.h"
#include "records/json.h"
#include "support/library.h"

namespace tolvy::commands {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

FileDto full_file() {
  FileDto f;
  f.id = 7;
  f.folder_id = 2;
  f.path = "/lib/Drums/Kick 01.wav";
  f.name = "Kick 01.wav";
  f.duration = 0.5;
  f.bpm = 120.0;
  f.bpm_source = "path";
  f.file_size = 44144;
  f.channels = 2;
  f.bit_depth = 24;
  f.sample_rate = 44100;
  f.peak_abs = 0.25;
  f.rms_total = 0.1;
  f.category = "bd";
  f.is_favorite = true;
  f.comment = "punchy";
  f.is_missing = false;
  f.date_added = 1700000000;
  f.file_created_at = -5;
  f.tags = {3, 17};
  return f;
}

FileDto empty_file() {
  FileDto f;
  f.id = 1;
  f.folder_id = 1;
  f.path = "/a.wav";
  f.name = "a.wav";
  f.category = "none";
  f.date_added = 0;
  return f;
}

const char* kFullFileJson =
    R"({"id":7,"folderId":2,"path":"/lib/Drums/Kick 01.wav","name":"Kick 01.wav","duration":0.5,"bpm":120.0,)"
    R"("bpmSource":"path","fileSize":44144,"channels":2,"bitDepth":24,"sampleRate":44100,"peakAbs":0.25,)"
    R"("rmsTotal":0.1,"category":"bd","isFavorite":true,"comment":"punchy","isMissing":false,)"
    R"("dateAdded":1700000000,"fileCreatedAt":-5,"tags":[3,17]})";

const char* kEmptyFileJson =
    R"({"id":1,"folderId":1,"path":"/a.wav","name":"a.wav","duration":null,"bpm":null,"bpmSource":null,)"
    R"("fileSize":null,"channels":null,"bitDepth":null,"sampleRate":null,"peakAbs":null,"rmsTotal":null,)"
    R"("category":"none","isFavorite":false,"comment":"","isMissing":false,"dateAdded":0,"fileCreatedAt":null,)"
    R"("tags":[]})";

struct Golden {
  const char* name;
  std::string actual;
  std::string expected;
};

TEST(RecordsWriters, FileRecords) {
  FileDto odd = empty_file();
  odd.duration = kInf;
  odd.peak_abs = kNaN;
  odd.rms_total = -kInf;
  odd.path = "/bad\xFF/\xE2\x82.wav";
  odd.comment = "say \"hi\"\\\n";
  const std::string fffd = "\xEF\xBF\xBD";
  std::string odd_json = kEmptyFileJson;
  odd_json.replace(odd_json.find(R"("/a.wav")"), 8, "\"/bad" + fffd + "/" + fffd + ".wav\"");
  odd_json.replace(odd_json.find(R"("comment":"")"), 12, R"("comment":"say \"hi\"\\\n")");

  const Golden cases[] = {
      {"every value", util::to_json(full_file()), kFullFileJson},
      {"every absent value as null", util::to_json(empty_file()), kEmptyFileJson},
      {"non-finite floats as null, bad UTF-8 replaced, escapes", util::to_json(odd), odd_json},
      {"list in order", file_list_json({full_file(), empty_file()}),
       std::string("[") + kFullFileJson + "," + kEmptyFileJson + "]"},
      {"empty list", file_list_json({}), "[]"},
      {"scan progress",
       util::to_json(ScanProgress{50, 120, {empty_file()}}),
       std::string(R"({"scanned":50,"total":120,"files":[)") + kEmptyFileJson + "]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(RecordsWriters, DuplicateRowsCarryTheFileKeysFirst) {
  DuplicateList list;
  list.rows = {{full_file(), 0, DuplicateLevel::Green}, {empty_file(), 1, DuplicateLevel::Yellow}};
  list.skipped_null = 4;
  list.groups = 2;
  std::string full(kFullFileJson);
  std::string empty(kEmptyFileJson);
  full.pop_back();
  empty.pop_back();
  EXPECT_EQ(util::to_json(list), R"({"rows":[)" + full + R"(,"groupIndex":0,"level":"green"},)" + empty +
                                     R"(,"groupIndex":1,"level":"yellow"}],"skippedNull":4,"groups":2})");
  EXPECT_EQ(util::to_json(DuplicateList{}), R"({"rows":[],"skippedNull":0,"groups":0})");
}

TEST(RecordsWriters, ResultRecords) {
  FilterOptions options;
  options.categories = {"bd", "none"};
  options.sample_rates = {44100, 48000};
  options.bit_depths = {16};
  options.channels = {1, 2};
  options.duration_counts = {1, 2, 3, 4, 5};
  options.size_counts = {6, 7, 8, 9};
  options.bpm_values = {90.0, 120.5, kNaN};
  options.tags = {{3, "dark", 2}};
  CollectionStats stats;
  stats.duration = {{"< 1 s", 3}};
  stats.categories = {{"Kick", 1}, {"Unknown", 0}};
  FolderFileCounts counts;
  counts.counts = {{"/b", 2}, {"/a \"q\"", 0}};
  MiniPeaks peaks;
  peaks.peaks = {{12, {0.1f, 1.0f, 0.0f}}, {-3, {}}};

  const Golden cases[] = {
      {"delete summary without failures", util::to_json(DeleteSummary{3, 1, 0, std::nullopt}),
       R"({"deleted":3,"missing":1,"failed":0,"error":null})"},
      {"delete summary with an error", util::to_json(DeleteSummary{0, 0, 2, "Could not delete '/x': Отказано"}),
       R"({"deleted":0,"missing":0,"failed":2,"error":"Could not delete '/x': Отказано"})"},
      {"audio levels", util::to_json(AudioLevels{0.5, 0.125}), R"({"peakAbs":0.5,"rmsTotal":0.125})"},
      {"audio levels with NaN", util::to_json(AudioLevels{1.0, kNaN}), R"({"peakAbs":1.0,"rmsTotal":null})"},
      {"audio meta", util::to_json(AudioMeta{2, 1.5}), R"({"channels":2,"duration":1.5})"},
      {"audio meta infinite", util::to_json(AudioMeta{65535, kInf}), R"({"channels":65535,"duration":null})"},
      {"tag count", util::to_json(TagCount{5, "808", 12}), R"({"id":5,"name":"808","count":12})"},
      {"filter options", util::to_json(options),
       R"({"categories":["bd","none"],"sampleRates":[44100,48000],"bitDepths":[16],"channels":[1,2],)"
       R"("durationCounts":[1,2,3,4,5],"sizeCounts":[6,7,8,9],"bpmValues":[90.0,120.5,null],)"
       R"("tags":[{"id":3,"name":"dark","count":2}]})"},
      {"empty filter options", util::to_json(FilterOptions{}),
       R"({"categories":[],"sampleRates":[],"bitDepths":[],"channels":[],"durationCounts":[0,0,0,0,0],)"
       R"("sizeCounts":[0,0,0,0],"bpmValues":[],"tags":[]})"},
      {"sidebar counts", util::to_json(SidebarCounts{10, 2, 3, 4}),
       R"({"all":10,"favorites":2,"withComments":3,"missing":4})"},
      {"library stats", util::to_json(LibraryStats{0, 0, 0.0}), R"({"totalFiles":0,"totalSize":0,"totalDuration":0.0})"},
      {"collection stats", util::to_json(stats),
       R"({"duration":[{"label":"< 1 s","count":3}],"bitDepth":[],"channels":[],"sampleRate":[],"size":[],)"
       R"("categories":[{"label":"Kick","count":1},{"label":"Unknown","count":0}]})"},
      {"folder counts", util::to_json(counts), R"({"/a \"q\"":0,"/b":2})"},
      {"mini peaks as float32 text", util::to_json(peaks), R"({"-3":[],"12":[0.1,1.0,0.0]})"},
      {"folder", util::to_json(FolderDto{4, "/samples", 1700000000}),
       R"({"id":4,"path":"/samples","added_at":1700000000})"},
      {"added folder",
       util::to_json(AddFolderResult{AddFolderResult::Kind::Added, 9, {"/s/a", "/s/b"}, "", ""}),
       R"({"kind":"added","folderId":9,"absorbed":["/s/a","/s/b"]})"},
      {"folder inside", util::to_json(AddFolderResult{AddFolderResult::Kind::Inside, 2, {}, "/s", "/s/x"}),
       R"({"kind":"inside","folderId":2,"rootPath":"/s","path":"/s/x"})"},
      {"folder inside restored",
       util::to_json(AddFolderResult{AddFolderResult::Kind::InsideRestored, 2, {}, "/s", "/s/x"}),
       R"({"kind":"insideRestored","folderId":2,"rootPath":"/s","path":"/s/x"})"},
      {"no folder picked", util::to_json(std::optional<AddFolderResult>{}), "null"},
      {"excluded folder", util::to_json(ExcludedFolderDto{"/s/x", 1700000001, true}),
       R"({"path":"/s/x","excludedAt":1700000001,"existsOnDisk":true})"},
      {"scan summary", util::to_json(ScanSummary{1, 2, 3, true, 4}),
       R"({"markedMissing":1,"restored":2,"unreadableAreas":3,"failed":true,"excludedFoldersSkipped":4})"},
      {"tempo progress", util::to_json(TempoJobProgress{5, 10, 2}), R"({"processed":5,"total":10,"updated":2})"},
      {"tempo summary", util::to_json(TempoJobSummary{10, 10, 7, true}),
       R"({"processed":10,"total":10,"updated":7,"cancelled":true})"},
      {"tempo summary all zero", util::to_json(TempoJobSummary{}),
       R"({"processed":0,"total":0,"updated":0,"cancelled":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// --- Tag ids

TEST(RecordsTagIds, KeepsEveryPieceThatIsADecimalI64) {
  struct Case {
    const char* name;
    std::optional<std::string_view> text;
    std::vector<std::int64_t> ids;
  };
  const Case cases[] = {
      {"null", std::nullopt, {}},
      {"empty text", "", {}},
      {"two ids", "3,17", {3, 17}},
      {"one id", "42", {42}},
      {"signs", "+5,-6", {5, -6}},
      {"duplicates and order kept", "9,1,9", {9, 1, 9}},
      {"empty pieces dropped", ",3,,4,", {3, 4}},
      {"spaces refused", " 3,4 ,5", {5}},
      {"bare signs and double signs", "+,-,+-1,--2,7", {7}},
      {"words and decimals", "x,1.5,1e3,0x10,8", {8}},
      {"range limits", "9223372036854775807,-9223372036854775808", {INT64_MAX, INT64_MIN}},
      {"past the range", "9223372036854775808,-9223372036854775809,2", {2}},
      {"leading zeros", "007", {7}},
      {"non-ASCII digits", "\xD9\xA3,4", {4}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tag_ids(c.text), c.ids) << c.name;
}

// --- map_file_row on a real library row

class MapFileRow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(conn.execute_batch("INSERT INTO folders (id, path, added_at) VALUES (1, '/lib', 100);").ok());
  }

  // Inserts one file row (column values as SQL) and reads it back through
  // the shared select list.
  Result<FileDto> row(const std::string& columns, const std::string& values) {
    auto ins = conn.execute_batch("INSERT INTO files (folder_id, path, name, date_added" + columns +
                                  ") VALUES (1, '/lib/k.wav', 'k.wav', 1700000000" + values + ");");
    if (!ins.ok()) return err(ins.error());
    auto st = conn.prepare("SELECT " + std::string(kFileSelectList) + " FROM files WHERE path = '/lib/k.wav'");
    if (!st.ok()) return err(st.error());
    auto stepped = st->step();
    if (!stepped.ok() || !stepped.value()) return err("no row");
    return map_file_row(st.value());
  }

  db::Connection conn = test::open_memory_library();
};

TEST_F(MapFileRow, NullsBecomeDefaults) {
  auto f = row(", category, comment, is_favorite, is_missing", ", NULL, NULL, 0, 0");
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->category, "none");
  EXPECT_EQ(f->comment, "");
  EXPECT_FALSE(f->duration.has_value());
  EXPECT_FALSE(f->bpm_source.has_value());
  EXPECT_FALSE(f->file_created_at.has_value());
  EXPECT_TRUE(f->tags.empty());
  EXPECT_EQ(f->date_added, 1700000000);
}

TEST_F(MapFileRow, ReadsEveryColumnInOrder) {
  auto f = row(
      ", duration, bpm, bpm_source, file_size, channels, bit_depth, sample_rate, peak_abs, rms_total, category, "
      "is_favorite, comment, is_missing, file_created_at",
      ", 2, 120.5, 'manual', 1000, 2, 24, 48000, 0.5, 0.25, 'sd', 2, 'c', 1, 1600000000");
  ASSERT_TRUE(f.ok()) << f.error();
  const auto id = f->id;
  ASSERT_TRUE(conn.execute_batch("INSERT INTO tags (id, name, created_at) VALUES (3, 'a', 0), (17, 'b', 0);"
                                 "INSERT INTO file_tags (file_id, tag_id) VALUES (" +
                                 std::to_string(id) + ", 3), (" + std::to_string(id) + ", 17);")
                  .ok());
  auto st = conn.prepare("SELECT " + std::string(kFileSelectList) + " FROM files");
  ASSERT_TRUE(st->step().value());
  auto g = map_file_row(st.value());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->folder_id, 1);
  EXPECT_EQ(g->path, "/lib/k.wav");
  EXPECT_EQ(g->name, "k.wav");
  EXPECT_EQ(g->duration, 2.0);  // an integer stored in a REAL column converts
  EXPECT_EQ(g->bpm, 120.5);
  EXPECT_EQ(g->bpm_source, "manual");
  EXPECT_EQ(g->file_size, 1000);
  EXPECT_EQ(g->channels, 2);
  EXPECT_EQ(g->bit_depth, 24);
  EXPECT_EQ(g->sample_rate, 48000);
  EXPECT_EQ(g->peak_abs, 0.5);
  EXPECT_EQ(g->rms_total, 0.25);
  EXPECT_EQ(g->category, "sd");
  EXPECT_TRUE(g->is_favorite);  // 2 is not 0
  EXPECT_EQ(g->comment, "c");
  EXPECT_TRUE(g->is_missing);
  EXPECT_EQ(g->file_created_at, 1600000000);
  auto tags = g->tags;
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::int64_t>{3, 17}));
}

TEST_F(MapFileRow, StoredValuesOfTheWrongTypeFailTheRow) {
  struct Case {
    const char* name;
    const char* column;
    const char* value;
  };
  const Case cases[] = {
      {"real in an integer column", "file_size", "1.5"},
      {"fractional flag", "is_favorite", "0.5"},
      {"text where a number is expected", "duration", "'long'"},
      {"blob in a text column", "bpm_source", "x'00'"},
      {"text in an integer column", "file_created_at", "'yesterday'"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conn.execute_batch("DELETE FROM files;").ok());
    auto f = row(std::string(", ") + c.column, std::string(", ") + c.value);
    ASSERT_FALSE(f.ok()) << c.name;
    EXPECT_NE(f.error().find("Invalid column type"), std::string::npos) << c.name << ": " << f.error();
    EXPECT_NE(f.error().find(c.column), std::string::npos) << c.name << ": " << f.error();
  }
}

}  // namespace
}  // namespace tolvy::commands
