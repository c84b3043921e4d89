// The filter and sort record the page sends with the file list. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvy {

// The filter and sort record of the file list; every field optional.
// Declaration order is the element order of the array form.
struct FiltersDto {
  std::optional<std::string> sidebar_filter;
  std::optional<std::int64_t> folder_id;
  std::optional<std::string> subdir_path;
  std::optional<std::string> search;
  std::optional<double> duration_min;
  std::optional<double> duration_max;
  std::optional<double> bpm_min;
  std::optional<double> bpm_max;
  std::optional<std::vector<double>> bpm_in;
  std::optional<std::int64_t> size_min;
  std::optional<std::int64_t> size_max;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> bit_depth;
  std::optional<std::int64_t> channels;
  std::optional<std::string> category;
  std::optional<std::vector<std::int64_t>> tag_ids;
  std::optional<std::string> tag_mode;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_dir;

  bool operator==(const FiltersDto&) const = default;
};

}  // namespace tolvy
