// Libraries for catalogue tests: insert helpers with named fields for folders,
// files, tags and links, and one small standard library of a dozen files over
// two sources (one a sibling-prefix of the other) with missing rows, NULL
// levels and facts, tags and comments. Helpers throw on a database error,
// which fails the calling test.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace tolvy::test {

// One `files` row; every column named, defaults a plain present file.
struct FileRow {
  std::int64_t folder_id = 0;
  std::string path{};
  std::optional<std::string> name{};  // default: the last component of `path`
  std::optional<double> duration = 2.0;
  std::optional<std::int64_t> file_size = 200000;
  std::optional<std::int64_t> channels = 2;
  std::optional<std::int64_t> bit_depth = 24;
  std::optional<std::int64_t> sample_rate = 44100;
  std::optional<double> peak_abs{};
  std::optional<double> rms_total{};
  std::optional<std::string> category = "none";
  std::optional<std::int64_t> classified_by{};
  std::int64_t is_favorite = 0;
  std::optional<std::string> comment = "";
  std::int64_t is_missing = 0;
  std::int64_t date_added = 1700000000;
  std::optional<std::int64_t> file_created_at{};
  std::optional<double> bpm{};
  std::optional<std::string> bpm_source{};
  std::optional<std::vector<std::uint8_t>> peaks_mini{};
  std::optional<std::int64_t> file_mtime_ns{};
};

// Each returns the new row's id.
std::int64_t insert_folder(db::Connection& conn, const std::string& path, std::int64_t added_at = 1700000000);
std::int64_t insert_file(db::Connection& conn, const FileRow& row);
std::int64_t insert_tag(db::Connection& conn, const std::string& name, std::int64_t created_at = 1700000000);
void link_tag(db::Connection& conn, std::int64_t file_id, std::int64_t tag_id);
// Runs SQL for odd set-ups (values of unusual types); throws on error.
void exec_sql(db::Connection& conn, const std::string& sql);

// 800 bytes: 200 little-endian float32 points.
std::vector<std::uint8_t> mini_peaks_blob(const std::vector<float>& points);

// The standard library. Sources: "/samples/main" (main) and
// "/samples/main 2" (second). Files by key:
//   kick      main/Drums/Kick 01.wav          bd   0.5 s   50000 B 44100 24 st  fav "punchy"   tags drums, picks
//   kick_b    main/Drums/kick 01 b.wav        bd   1.0 s  102400 B 48000 16 mono bpm 120 path  tags drums
//   snare     main/Drums/Snare_Tight.wav      sd   0.99 s  80000 B 44100 24 mono NULL comment  tags drums
//   hat       main/Drums/Hats/Hat 100%.wav    ch   0.2 s   NULL size/rate/depth/channels, comment "  "
//   loop120   main/Loops/Loop 120.WAV         loop 8.0 s 1048576 B 44100 24 st bpm 120 path  tags loops
//   loop128   main/Loops/loop128.wav          loop 30.0 s 10485760 B 96000 32 st bpm 128.5 acid fav tags loops, picks
//   pad       main/Synth/Pad.wav              NULL category and duration, 2000000 B 192000 8-bit 6 ch
//                                             bpm 90 manual "warm pad"
//   fx        main/Synth/fx_a\b.wav           fx   3.0 s  300000 B 22050 12 4 ch
//   gone      main/Drums/Gone.wav             bd   MISSING fav "old"                           tags drums, relic
//   kick2     main 2/Kick 01.wav              bd  10.0 s  900000 B 44100 24 st bpm 140 audio  tags drums
//   vox       main 2/Vox/Vocal Take.wav       vox 12.5 s 5000000 B 48000 24 st fav
//   old_take  main 2/Vox/Old Take.wav         none MISSING 48000
// Facts not listed take FileRow's defaults (2.0 s, 200000 B, 2 channels,
// 24-bit, 44100 Hz, comment ""); gone is 0.4 s and 40000 B.
// Levels (peak_abs, rms_total) are set on kick, snare, loop120, loop128 and
// kick2 only. date_added: gone 500, old_take 100, kick and kick_b 1000,
// snare 2000, hat and loop120 3000, loop128 and pad 4000, fx 5000, kick2
// and vox 6000. Tag "spare" exists with no file. Every file but hat has a
// mini waveform (200 points, the i-th of file id n being ((n + i) % 100) / 100).
struct CatalogueLibrary {
  std::int64_t main_folder = 0;
  std::int64_t second_folder = 0;
  std::map<std::string, std::int64_t> files;  // key -> id
  std::map<std::string, std::int64_t> tags;   // name -> id

  std::int64_t file(const std::string& key) const { return files.at(key); }
  std::int64_t tag(const std::string& name) const { return tags.at(name); }
  // The key of a file id (throws for an unknown id).
  std::string key_of(std::int64_t id) const;
  // Keys of the given ids, in order.
  std::vector<std::string> keys_of(const std::vector<std::int64_t>& ids) const;
};

inline constexpr const char* kMainSource = "/samples/main";
inline constexpr const char* kSecondSource = "/samples/main 2";

CatalogueLibrary make_catalogue_library(db::Connection& conn);

}  // namespace tolvy::test
