// What the scan and tempo jobs report in their progress and done events.
// Plain values.
#pragma once

#include <cstdint>
#include <vector>

#include "records/file.h"

namespace tolvy {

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

}  // namespace tolvy
