#include "tempos/audio_candidates.h"

#include <string_view>

#include "drum_classifier/category.h"

namespace tolvy::tempos {
namespace {

// Shorter files (by their stored duration) are never candidates.
constexpr const char* kMinCandidateSeconds = "1.5";
// Categories that carry no tempo of their own besides the drum one-shots.
constexpr const char* kTempoExemptCategories[] = {"pad", "strings", "brass", "fx"};

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

std::string tempo_candidate_sql() {
  std::string categories;
  auto add = [&](std::string_view name) {
    if (!categories.empty()) categories += ", ";
    categories += quoted(name);
  };
  for (const auto code : drum_classifier::kDrumCodes) add(code);
  for (const char* name : kTempoExemptCategories) add(name);
  return std::string("SELECT id, path FROM files WHERE path >= ?1 AND path < ?2 AND bpm IS NULL AND is_missing = 0 "
                     "AND duration >= ") +
         kMinCandidateSeconds + " AND category NOT IN (" + categories + ") ORDER BY id";
}

}  // namespace tolvy::tempos
