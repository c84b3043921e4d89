// Records that travel to the page: the file record read from the shared
// select list, and the result records written as command replies and event
// payloads. Writers produce compact JSON with keys in declaration order,
// every key present, non-finite floats as null and invalid UTF-8 replaced.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/json.h"
#include "util/result.h"

namespace tolvy::commands {

using util::JsonWriter;

// The 20 columns every FileDto query selects, in map_file_row's order; placed
// after "SELECT" in a query over the table named `files`.
inline constexpr std::string_view FILE_SELECT_LIST =
    "id, folder_id, path, name, duration, bpm, bpm_source, file_size, channels, bit_depth, sample_rate, "
    "peak_abs, rms_total, category, is_favorite, comment, is_missing, date_added, file_created_at, "
    "(SELECT group_concat(tag_id) FROM file_tags ft WHERE ft.file_id = files.id)";

struct FileDto {
  std::int64_t id = 0;
  std::int64_t folder_id = 0;
  std::string path;
  std::string name;
  std::optional<double> duration;
  std::optional<double> bpm;
  std::optional<std::string> bpm_source;
  std::optional<std::int64_t> file_size;
  std::optional<std::int64_t> channels;
  std::optional<std::int64_t> bit_depth;
  std::optional<std::int64_t> sample_rate;
  std::optional<double> peak_abs;
  std::optional<double> rms_total;
  std::string category;  // NULL in the row becomes "none"
  bool is_favorite = false;
  std::string comment;   // NULL in the row becomes ""
  bool is_missing = false;
  std::int64_t date_added = 0;
  std::optional<std::int64_t> file_created_at;
  std::vector<std::int64_t> tags;
};

struct DeleteSummary {
  std::int64_t deleted = 0;
  std::int64_t missing = 0;
  std::int64_t failed = 0;
  std::optional<std::string> error;
};

struct AudioLevels {
  double peak_abs = 0;
  double rms_total = 0;
};

struct AudioMeta {
  std::uint16_t channels = 0;
  double duration = 0;
};

// --- Catalogue answers

struct TagCount {
  std::int64_t id = 0;
  std::string name;
  std::int64_t count = 0;
};

struct FilterOptions {
  std::vector<std::string> categories;
  std::vector<std::int64_t> sample_rates;
  std::vector<std::int64_t> bit_depths;
  std::vector<std::int64_t> channels;
  std::array<std::int64_t, 5> duration_counts{};
  std::array<std::int64_t, 4> size_counts{};
  std::vector<double> bpm_values;
  std::vector<TagCount> tags;
};

struct SidebarCounts {
  std::int64_t all = 0;
  std::int64_t favorites = 0;
  std::int64_t with_comments = 0;
  std::int64_t missing = 0;
};

struct LibraryStats {
  std::int64_t total_files = 0;
  std::int64_t total_size = 0;
  double total_duration = 0;
};

struct StatItem {
  std::string label;
  std::int64_t count = 0;
};

struct CollectionStats {
  std::vector<StatItem> duration;
  std::vector<StatItem> bit_depth;
  std::vector<StatItem> channels;
  std::vector<StatItem> sample_rate;
  std::vector<StatItem> size;
  std::vector<StatItem> categories;
};

// Answer of get_folder_file_counts: each given path (once) to its count.
struct FolderFileCounts {
  std::map<std::string, std::int64_t> counts;
};

// Answer of get_mini_peaks: each id that has a row to its waveform points.
struct MiniPeaks {
  std::map<std::int64_t, std::vector<float>> peaks;
};

enum class DuplicateLevel { Green, Yellow };

struct DuplicateRow {
  FileDto file;
  std::uint32_t group_index = 0;
  DuplicateLevel level = DuplicateLevel::Green;
};

struct DuplicateList {
  std::vector<DuplicateRow> rows;
  std::int64_t skipped_null = 0;
  std::uint32_t groups = 0;
};

// --- Folder library and scanning

struct FolderDto {
  std::int64_t id = 0;
  std::string path;
  std::int64_t added_at = 0;
};

// The answer of add_folder; which keys follow "kind" depends on the kind.
struct AddFolderResult {
  enum class Kind { Added, Inside, InsideRestored };
  Kind kind = Kind::Added;
  std::int64_t folder_id = 0;
  std::vector<std::string> absorbed;  // Added only
  std::string root_path;              // Inside and InsideRestored only
  std::string path;                   // Inside and InsideRestored only
};

struct ExcludedFolderDto {
  std::string path;
  std::int64_t excluded_at = 0;
  bool exists_on_disk = false;
};

struct ScanSummary {
  std::uint64_t marked_missing = 0;
  std::uint64_t restored = 0;
  std::uint64_t unreadable_areas = 0;
  bool failed = false;
  std::uint64_t excluded_folders_skipped = 0;
};

struct ScanProgress {
  std::uint64_t scanned = 0;
  std::uint64_t total = 0;
  std::vector<FileDto> files;
};

// --- Tempo jobs

struct TempoJobProgress {
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  std::uint64_t updated = 0;
};

struct TempoJobSummary {
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  std::uint64_t updated = 0;
  bool cancelled = false;
};

// --- Reading rows

// One row of FILE_SELECT_LIST as a FileDto; a stored value of the wrong type
// gives the database wrapper's conversion error.
Result<FileDto> map_file_row(const db::Statement& row);

// The tag ids of a comma-joined text: every piece that reads as a decimal
// signed 64-bit integer (one optional sign, digits only), in order; NULL
// gives the empty list. Never fails.
std::vector<std::int64_t> parse_tag_ids(std::optional<std::string_view> text);

// --- Writers

// The 20 FileDto entries into an object the caller opened and will close.
void write_file_fields(JsonWriter& w, const FileDto& f);
std::string_view duplicate_level_name(DuplicateLevel level);

void write_json(JsonWriter& w, const FileDto& v);
void write_json(JsonWriter& w, const DeleteSummary& v);
void write_json(JsonWriter& w, const AudioLevels& v);
void write_json(JsonWriter& w, const AudioMeta& v);
void write_json(JsonWriter& w, const TagCount& v);
void write_json(JsonWriter& w, const FilterOptions& v);
void write_json(JsonWriter& w, const SidebarCounts& v);
void write_json(JsonWriter& w, const LibraryStats& v);
void write_json(JsonWriter& w, const StatItem& v);
void write_json(JsonWriter& w, const CollectionStats& v);
void write_json(JsonWriter& w, const FolderFileCounts& v);
void write_json(JsonWriter& w, const MiniPeaks& v);
void write_json(JsonWriter& w, const DuplicateRow& v);
void write_json(JsonWriter& w, const DuplicateList& v);
void write_json(JsonWriter& w, const FolderDto& v);
void write_json(JsonWriter& w, const AddFolderResult& v);
void write_json(JsonWriter& w, const ExcludedFolderDto& v);
void write_json(JsonWriter& w, const ScanSummary& v);
void write_json(JsonWriter& w, const ScanProgress& v);
void write_json(JsonWriter& w, const TempoJobProgress& v);
void write_json(JsonWriter& w, const TempoJobSummary& v);

// A list of files as one JSON array, sized up front for long lists.
std::string file_list_json(const std::vector<FileDto>& files);

}  // namespace tolvy::commands
