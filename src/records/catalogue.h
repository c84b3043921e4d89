// What the catalogue's queries answer: facets, counts, statistics, mini
// waveforms and duplicate groups. Plain values.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/file.h"

namespace tolvy {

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

}  // namespace tolvy
