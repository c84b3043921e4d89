
/*
 * Pins the exact JSON text that util::to_json gives for the record types, key order and number
 * format included. The tests fill records by hand, serialise them and compare whole strings, so a
 * renamed, moved or added key fails them. full_file and empty_file are the two base records, and
 * kFullFileJson and kEmptyFileJson are their texts; the list, progress and duplicate checks
 * assemble larger expected texts from these. A change to either record must be made in its text
 * too.
 */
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

// JSON has no number for NaN or infinity, so the tests expect null where these two are serialised.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives a value to each key of kFullFileJson. 120.0 must keep its decimal point, 0.1 must come out
// in its short form, and the negative file_created_at shows that this key is written as a signed
// number.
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

// Leaves the optional fields unset, which kEmptyFileJson expects as explicit nulls rather than
// dropped keys. date_added is 0 and must stay 0, and the untouched comment and tags come out as ""
// and [].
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

// Both texts are stored, so a table serialises its records while it is being built and the loop
// after it only compares.
struct Golden {
  const char* name;
  std::string actual;
  std::string expected;
};

TEST(RecordsWriters, FileRecords) {
  FileDto odd = empty_file();
  // These three fields are already null in the empty record's text, so the non-finite values need
  // no edit in odd_json.
  odd.duration = kInf;
  odd.peak_abs = kNaN;
  odd.rms_total = -kInf;
  // \xFF is one invalid byte and \xE2\x82 a three-byte sequence cut off by the dot, so each gives
  // one U+FFFD.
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
      {"list in order", util::to_json(std::vector<FileDto>{full_file(), empty_file()}),
       std::string("[") + kFullFileJson + "," + kEmptyFileJson + "]"},
      {"empty list", util::to_json(std::vector<FileDto>{}), "[]"},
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
  // Without its closing brace each file text can go on with groupIndex and level, which the writer
  // must put in the same object after the file's keys.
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
  // The NaN entry must become null in its place, giving [90.0,120.5,null], and not be dropped from
  // the array.
  options.bpm_values = {90.0, 120.5, kNaN};
  options.tags = {{3, "dark", 2}};
  CollectionStats stats;
  stats.duration = {{"< 1 s", 3}};
  stats.categories = {{"Kick", 1}, {"Unknown", 0}};
  FolderFileCounts counts;
  // /b is given first but the expected text starts with /a, so the keys must come out sorted. The
  // quotes in the second path check escaping inside a key.
  counts.counts = {{"/b", 2}, {"/a \"q\"", 0}};
  MiniPeaks peaks;
  // The values are floats: 0.1f must print as 0.1, where widening it to double first would give
  // 0.10000000149011612. The integer ids become quoted keys, as JSON objects need.
  peaks.peaks = {{12, {0.1f, 1.0f, 0.0f}}, {-3, {}}};

  // kind decides which keys an AddFolderResult has: added gives folderId and absorbed, while
  // inside and insideRestored give folderId, rootPath and path. An empty optional gives null for
  // the whole result. A default FilterOptions still has five duration counts and four size counts,
  // all 0, while its lists are empty.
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

}  // namespace
}  // namespace tolvy::commands
