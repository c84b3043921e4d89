// One analysed file waiting in a scan batch: the eighteen values the batch
// upsert binds as ?1 .. ?18, in that order. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvy::scan {

struct ScannedFile {
  std::int64_t folder_id = 0;                   // ?1
  std::string path;                             // ?2 UTF-8 path text
  std::string name;                             // ?3 file name with extension
  double duration = 0;                          // ?4 seconds
  std::int64_t file_size = 0;                   // ?5
  std::int64_t channels = 0;                    // ?6
  std::int64_t bit_depth = 0;                   // ?7
  std::int64_t sample_rate = 0;                 // ?8
  std::string category = "none";                // ?9 "none" or a drum code
  std::int64_t date_added = 0;                  // ?10 Unix seconds, one value per scan
  std::optional<std::int64_t> file_created_at;  // ?11
  std::vector<std::uint8_t> peaks_mini;         // ?12 200 little-endian f32
  double peak_abs = 0;                          // ?13
  double rms_total = 0;                         // ?14
  std::optional<double> bpm;                    // ?15
  std::optional<std::int64_t> file_mtime_ns;    // ?16
  std::int64_t classified_by = 0;               // ?17
  std::optional<std::string> bpm_source;        // ?18 "path", "acid", "audio"; none exactly when bpm is
};

}  // namespace tolvy::scan
