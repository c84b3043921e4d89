// The file record: one library file as the page lists it, and the one table
// of its fields that everything reading or writing the record walks: the
// select list and row reader of the file queries and both JSON writers.
// Plain values; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvy {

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
  std::string category;  // "none" when the library holds none
  bool is_favorite = false;
  std::string comment;   // "" when the library holds none
  bool is_missing = false;
  std::int64_t date_added = 0;
  std::optional<std::int64_t> file_created_at;
  std::vector<std::int64_t> tags;
};

// Where a field lives in FileDto; the member's type says how the field is
// read and written: an integer, a flag (sent as true or false), an integer,
// float or text that may be absent (sent as null), a text, or the tag ids
// (sent as a list).
using FileMember =
    std::variant<std::int64_t FileDto::*, bool FileDto::*, std::optional<std::int64_t> FileDto::*,
                 std::optional<double> FileDto::*, std::string FileDto::*, std::optional<std::string> FileDto::*,
                 std::vector<std::int64_t> FileDto::*>;

struct FileField {
  std::string_view key;  // the JSON key; the library's column is the key in snake case
  FileMember member;
  // For a text member: what an absent value reads as. Without it the text
  // must be there.
  std::optional<std::string_view> fallback = std::nullopt;
};

// The 20 fields in the order of the JSON object and of the select list.
inline constexpr std::array<FileField, 20> kFileFields = {{
    {"id", &FileDto::id},
    {"folderId", &FileDto::folder_id},
    {"path", &FileDto::path},
    {"name", &FileDto::name},
    {"duration", &FileDto::duration},
    {"bpm", &FileDto::bpm},
    {"bpmSource", &FileDto::bpm_source},
    {"fileSize", &FileDto::file_size},
    {"channels", &FileDto::channels},
    {"bitDepth", &FileDto::bit_depth},
    {"sampleRate", &FileDto::sample_rate},
    {"peakAbs", &FileDto::peak_abs},
    {"rmsTotal", &FileDto::rms_total},
    {"category", &FileDto::category, "none"},
    {"isFavorite", &FileDto::is_favorite},
    {"comment", &FileDto::comment, ""},
    {"isMissing", &FileDto::is_missing},
    {"dateAdded", &FileDto::date_added},
    {"fileCreatedAt", &FileDto::file_created_at},
    {"tags", &FileDto::tags},
}};

}  // namespace tolvy
