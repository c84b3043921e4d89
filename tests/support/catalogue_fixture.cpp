/*
 * Fills a catalogue database through a connection whose schema is already in place. Each insert
 * helper prepares, binds and runs one statement, and the two must overloads turn a failed step
 * into a std::runtime_error. make_catalogue_library goes in dependency order: folders, files,
 * tags, then links, because later rows carry the ids of earlier ones. It stores those ids under
 * short keys, which key_of and keys_of search in reverse. No transaction is opened here, so rows
 * written before a throw stay unless the caller rolls them back.
 */
#include "support/catalogue_fixture.h"

#include <cstring>
#include <stdexcept>

namespace tolvy::test {
namespace {

constexpr std::size_t kMiniPoints = 200;

// Takes the Result by value so that what it holds, such as a prepared statement, can be moved out
// to the caller. `what` leads the error text, as in "prepare file: ...".
template <class T>
T must(Result<T> r, const char* what) {
  if (!r.ok()) throw std::runtime_error(std::string(what) + ": " + r.error());
  return std::move(r).value();
}

void must(const Status& s, const char* what) {
  if (!s.ok()) throw std::runtime_error(std::string(what) + ": " + s.error());
}

// "/samples/main/Drums/Kick 01.wav" gives "Kick 01.wav". A path without a slash comes back whole,
// and one that ends in a slash gives an empty string.
std::string last_component(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rising ramp whose start depends on the id: for id 150 it begins at 0.50, reaches 0.99 at i =
// 49 and drops to 0 at i = 50. Ids that differ by a multiple of 100 get equal waveforms.
std::vector<float> fixture_points(std::int64_t id) {
  std::vector<float> points(kMiniPoints);
  for (std::size_t i = 0; i < kMiniPoints; ++i) {
    points[i] = static_cast<float>((static_cast<std::size_t>(id) + i) % 100) / 100.0f;
  }
  return points;
}

}  // namespace

std::int64_t insert_folder(db::Connection& conn, const std::string& path, std::int64_t added_at) {
  auto st = must(conn.prepare("INSERT INTO folders (path, added_at) VALUES (?1, ?2)"), "prepare folder");
  st.bind(1, path).bind(2, added_at);
  must(st.run(), "insert folder");
  // The rowid belongs to this connection's latest insert, so it has to be read before anything
  // else is inserted.
  return conn.last_insert_rowid();
}

// Values are pushed by position, so the pushes must keep the order of the 21 columns in the SQL. A
// new column needs its name, its placeholder and its push at the same place.
std::int64_t insert_file(db::Connection& conn, const FileRow& r) {
  auto st = must(conn.prepare("INSERT INTO files (folder_id, path, name, duration, file_size, channels, bit_depth, "
                              "sample_rate, peak_abs, rms_total, category, classified_by, is_favorite, comment, "
                              "is_missing, date_added, file_created_at, bpm, bpm_source, peaks_mini, file_mtime_ns) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 "prepare file");
  // Only an unset name falls back to the path; a name set to "" is stored as it is.
  st.push(r.folder_id).push(r.path).push(r.name ? *r.name : last_component(r.path));
  st.push(r.duration).push(r.file_size).push(r.channels).push(r.bit_depth).push(r.sample_rate);
  st.push(r.peak_abs).push(r.rms_total).push(r.category).push(r.classified_by).push(r.is_favorite);
  st.push(r.comment).push(r.is_missing).push(r.date_added).push(r.file_created_at).push(r.bpm).push(r.bpm_source);
  // The null holds place 20, peaks_mini, so that file_mtime_ns lands on place 21.
  st.push(db::null).push(r.file_mtime_ns);
  // Binding place 20 again replaces the null. The bytes belong to the caller's row, which outlives
  // the run below.
  if (r.peaks_mini) st.bind_blob(20, db::Blob(r.peaks_mini->data(), r.peaks_mini->size()));
  must(st.run(), "insert file");
  return conn.last_insert_rowid();
}

std::int64_t insert_tag(db::Connection& conn, const std::string& name, std::int64_t created_at) {
  auto st = must(conn.prepare("INSERT INTO tags (name, created_at) VALUES (?1, ?2)"), "prepare tag");
  st.bind(1, name).bind(2, created_at);
  must(st.run(), "insert tag");
  return conn.last_insert_rowid();
}

void link_tag(db::Connection& conn, std::int64_t file_id, std::int64_t tag_id) {
  auto st = must(conn.prepare("INSERT INTO file_tags (file_id, tag_id) VALUES (?1, ?2)"), "prepare link");
  st.bind(1, file_id).bind(2, tag_id);
  must(st.run(), "link tag");
}

void exec_sql(db::Connection& conn, const std::string& sql) { must(conn.execute_batch(sql), "exec"); }

// Copies each float's bits into an integer and writes the lowest byte first, so the result doesn't
// depend on the host's byte order. 0.5f has the bits 0x3F000000 and becomes 00 00 00 3F.
std::vector<std::uint8_t> mini_peaks_blob(const std::vector<float>& points) {
  std::vector<std::uint8_t> bytes(points.size() * sizeof(float));
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &points[i], sizeof bits);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return bytes;
}

// Searches the map by value. Every add in make_catalogue_library inserts a row of its own, so at
// most one key matches.
std::string CatalogueLibrary::key_of(std::int64_t id) const {
  for (const auto& [key, file_id] : files) {
    if (file_id == id) return key;
  }
  throw std::runtime_error("no fixture file has id " + std::to_string(id));
}

// Repeated ids give repeated keys, and a single unknown id makes the whole call throw.
std::vector<std::string> CatalogueLibrary::keys_of(const std::vector<std::int64_t>& ids) const {
  std::vector<std::string> keys;
  for (auto id : ids) keys.push_back(key_of(id));
  return keys;
}

CatalogueLibrary make_catalogue_library(db::Connection& conn) {
  CatalogueLibrary lib;
  lib.main_folder = insert_folder(conn, kMainSource, 100);
  lib.second_folder = insert_folder(conn, kSecondSource, 200);
  const std::string main = std::string(kMainSource) + "/";
  const std::string second = std::string(kSecondSource) + "/";

  // The row goes in first because its waveform is computed from the id the database assigns; a
  // second statement then stores the waveform. Any peaks_mini given in `row` would be overwritten,
  // except for "hat".
  auto add = [&](const std::string& key, FileRow row) {
    const bool with_peaks = key != "hat";
    const std::int64_t id = insert_file(conn, row);
    lib.files[key] = id;
    if (with_peaks) {
      auto st = must(conn.prepare("UPDATE files SET peaks_mini = ?1 WHERE id = ?2"), "prepare peaks");
      // A named local keeps the bytes alive until the statement has run.
      const auto blob = mini_peaks_blob(fixture_points(id));
      st.bind_blob(1, db::Blob(blob.data(), blob.size())).bind(2, id);
      must(st.run(), "store peaks");
    }
  };

  // The named initializers here and below must follow the order in which FileRow declares its
  // fields, or they don't compile.
  add("kick", {.folder_id = lib.main_folder, .path = main + "Drums/Kick 01.wav", .duration = 0.5,
               .file_size = 50000, .channels = 2, .bit_depth = 24, .sample_rate = 44100, .peak_abs = 0.9,
               .rms_total = 0.3, .category = "bd", .classified_by = 1, .is_favorite = 1, .comment = "punchy",
               .date_added = 1000, .file_created_at = 900});
  // 1.0 s and 102400 bytes are the exact lower bounds of the second duration and size bands in
  // reference_filter_options; snare's 0.99 s stays just below.
  add("kick_b", {.folder_id = lib.main_folder, .path = main + "Drums/kick 01 b.wav", .duration = 1.0,
                 .file_size = 102400, .channels = 1, .bit_depth = 16, .sample_rate = 48000, .category = "bd",
                 .classified_by = 1, .date_added = 1000, .bpm = 120.0, .bpm_source = "path"});
  add("snare", {.folder_id = lib.main_folder, .path = main + "Drums/Snare_Tight.wav", .duration = 0.99,
                .file_size = 80000, .channels = 1, .bit_depth = 24, .sample_rate = 44100, .peak_abs = 0.5,
                .rms_total = 0.1, .category = "sd", .classified_by = 1, .comment = std::nullopt,
                .date_added = 2000, .file_created_at = 1500});
  // The nulls are spelled out because FileRow's defaults for these fields are real values. The
  // name holds a percent sign, which is a wildcard in SQL LIKE.
  add("hat", {.folder_id = lib.main_folder, .path = main + "Drums/Hats/Hat 100%.wav", .duration = 0.2,
              .file_size = std::nullopt, .channels = std::nullopt, .bit_depth = std::nullopt,
              .sample_rate = std::nullopt, .category = "ch", .classified_by = 1, .comment = "  ",
              .date_added = 3000});
  add("loop120", {.folder_id = lib.main_folder, .path = main + "Loops/Loop 120.WAV", .duration = 8.0,
                  .file_size = 1048576, .channels = 2, .bit_depth = 24, .sample_rate = 44100, .peak_abs = 0.7,
                  .rms_total = 0.2, .category = "loop", .date_added = 3000, .file_created_at = 2500, .bpm = 120.0,
                  .bpm_source = "path"});
  // 30.0 s and 10485760 bytes are where the last duration and size bands begin.
  add("loop128", {.folder_id = lib.main_folder, .path = main + "Loops/loop128.wav", .duration = 30.0,
                  .file_size = 10485760, .channels = 2, .bit_depth = 32, .sample_rate = 96000, .peak_abs = 0.8,
                  .rms_total = 0.25, .category = "loop", .is_favorite = 1, .date_added = 4000,
                  .file_created_at = 3900, .bpm = 128.5, .bpm_source = "acid"});
  add("pad", {.folder_id = lib.main_folder, .path = main + "Synth/Pad.wav", .duration = std::nullopt,
              .file_size = 2000000, .channels = 6, .bit_depth = 8, .sample_rate = 192000, .category = std::nullopt,
              .comment = "warm pad", .date_added = 4000, .bpm = 90.0, .bpm_source = "manual"});
  // The name holds an underscore, the one-character LIKE wildcard, and a single backslash, written
  // twice for C++.
  add("fx", {.folder_id = lib.main_folder, .path = main + "Synth/fx_a\\b.wav", .duration = 3.0, .file_size = 300000,
             .channels = 4, .bit_depth = 12, .sample_rate = 22050, .category = "fx", .date_added = 5000});
  add("gone", {.folder_id = lib.main_folder, .path = main + "Drums/Gone.wav", .duration = 0.4, .file_size = 40000,
               .category = "bd", .is_favorite = 1, .comment = "old", .is_missing = 1, .date_added = 500});
  // Has the same file name as "kick" under the other source, so a name alone doesn't tell the two
  // apart.
  add("kick2", {.folder_id = lib.second_folder, .path = second + "Kick 01.wav", .duration = 10.0,
                .file_size = 900000, .channels = 2, .bit_depth = 24, .sample_rate = 44100, .peak_abs = 0.95,
                .rms_total = 0.35, .category = "bd", .date_added = 6000, .bpm = 140.0, .bpm_source = "audio"});
  add("vox", {.folder_id = lib.second_folder, .path = second + "Vox/Vocal Take.wav", .duration = 12.5,
              .file_size = 5000000, .channels = 2, .bit_depth = 24, .sample_rate = 48000, .category = "vox",
              .is_favorite = 1, .date_added = 6000});
  add("old_take", {.folder_id = lib.second_folder, .path = second + "Vox/Old Take.wav", .file_size = 200000,
                   .sample_rate = 48000, .category = "none", .is_missing = 1, .date_added = 100});

  for (const char* name : {"drums", "loops", "picks", "relic", "spare"}) lib.tags[name] = insert_tag(conn, name);
  const std::pair<const char*, const char*> links[] = {
      {"kick", "drums"},  {"kick", "picks"},    {"kick_b", "drums"},  {"snare", "drums"}, {"loop120", "loops"},
      {"loop128", "loops"}, {"loop128", "picks"}, {"gone", "drums"}, {"gone", "relic"},  {"kick2", "drums"},
  };
  // Both lookups use map::at, so a misspelt key in the table throws instead of linking id 0.
  for (const auto& [file, tag] : links) link_tag(conn, lib.file(file), lib.tag(tag));
  return lib;
}

}  // namespace tolvy::test
