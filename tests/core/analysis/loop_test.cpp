// looks_like_loop: the length, one-shot flag and sustain rules that decide
// whether a file's tempo is estimated at all.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "analysis/acid.h"
#include "analysis/loop.h"

namespace tolvy::analysis {
namespace {

std::vector<float> sustained(std::size_t n, float level) { return std::vector<float>(n, level); }

// Falls from 1 towards e^-8. Each value in the last quarter is e^-6, about 0.0025, times its
// counterpart in the first quarter, far below the 0.28 limit tested in the table.
std::vector<float> decaying(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::exp(-8.0f * static_cast<float>(i) / static_cast<float>(n));
  return v;
}

// The tempo is the same for every flag value, so only the flags can change the outcome.
AcidInfo acid_with_flags(std::uint32_t flags) {
  AcidInfo acid;
  acid.flags = flags;
  acid.tempo = 120.0f;
  return acid;
}

TEST(LooksLikeLoop, Table) {
  struct Row {
    const char* name;
    std::vector<float> values;
    double duration;
    std::optional<AcidInfo> acid;
    bool want;
  };
  // Bit 0 of the ACID flags marks a one-shot: 1 and 0x13 have it set and are refused, 2 does not.
  // A quarter is the count divided by 4, rounded down, so three values leave it empty and four
  // give one value each. The level rule is a ratio, so a start at 1e-6 passes, but a start at
  // exactly 0 is refused however loud the ending.
  const std::vector<Row> rows = {
      {"sustained tone", sustained(1000, 0.5f), 4.0, std::nullopt, true},
      {"shorter than 1.5 s", sustained(1000, 0.5f), 1.49, std::nullopt, false},
      {"exactly 1.5 s", sustained(1000, 0.5f), 1.5, std::nullopt, true},
      {"ACID one-shot", sustained(1000, 0.5f), 4.0, acid_with_flags(1), false},
      {"ACID one-shot among other flags", sustained(1000, 0.5f), 4.0, acid_with_flags(0x13), false},
      {"ACID loop flags", sustained(1000, 0.5f), 4.0, acid_with_flags(2), true},
      {"three values", sustained(3, 0.5f), 4.0, std::nullopt, false},
      {"four values", sustained(4, 0.5f), 4.0, std::nullopt, true},
      {"decaying hit", decaying(1000), 4.0, std::nullopt, false},
      {"silent start", {0, 0, 1, 1, 1, 1, 1, 1}, 4.0, std::nullopt, false},
      {"quiet but audible start", {1e-6f, 1e-6f, 0, 0, 0, 0, 1e-6f, 1e-6f}, 4.0, std::nullopt, true},
      {"last quarter at 0.28 of the first", {1, 1, 0, 0, 0, 0, 0.28f, 0.28f}, 4.0, std::nullopt, true},
      {"last quarter just under 0.28", {1, 1, 0, 0, 0, 0, 0.2799f, 0.2799f}, 4.0, std::nullopt, false},
      // Nine values: quarters of 2, the last two values, the middle ignored.
      {"quarters of a count not divisible by 4", {1, 1, 0, 0, 0, 0, 0, 0, 1}, 4.0, std::nullopt, true},
      {"signs do not matter", {-1, 1, 0, 0, 0, 0, -0.5f, 0.5f}, 4.0, std::nullopt, true},
      {"loud ending of a quiet start", {0.1f, 0.1f, 0, 0, 0, 0, 1, 1}, 4.0, std::nullopt, true},
  };
  // All rows share one test, so the name in the message is what identifies a failing row.
  for (const Row& row : rows) {
    EXPECT_EQ(looks_like_loop(row.values, row.duration, row.acid), row.want) << row.name;
  }
}

}  // namespace
}  // namespace tolvy::analysis
