// Records that travel to the page: the file record read from the shared
// select list, and the small result records written as command replies.
// Writers produce compact JSON with keys in declaration order, non-finite
// floats as null and invalid UTF-8 replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvy::commands {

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

}  // namespace tolvy::commands
