// The ten drum categories the path classifier can name, their one-byte values,
// the two-letter code texts the library stores and the tie-break order.
// Constants and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tolvy::drum_classifier {

enum class DrumCategory : std::uint8_t {
  bd = 0,  // bass drum (kick)
  sd = 1,  // snare
  ch = 2,  // closed hi-hat
  oh = 3,  // open hi-hat
  cl = 4,  // clap
  cy = 5,  // cymbal (crash, splash)
  rd = 6,  // ride
  rm = 7,  // rim shot
  tm = 8,  // tom
  pr = 9,  // other percussion
  none = 255,
};

// The ten drum categories in value order.
inline constexpr std::array<DrumCategory, 10> kDrumCategories = {
    DrumCategory::bd, DrumCategory::sd, DrumCategory::ch, DrumCategory::oh, DrumCategory::cl,
    DrumCategory::cy, DrumCategory::rd, DrumCategory::rm, DrumCategory::tm, DrumCategory::pr};

// Tie-break rank by category value; lower wins (bd, sd, ch, oh, cl, rm, tm,
// rd, cy, pr).
inline constexpr std::array<std::uint8_t, 10> kDrumPriority = {0, 1, 2, 3, 4, 8, 7, 5, 6, 9};

inline constexpr std::array<std::string_view, 10> kDrumCodes = {"bd", "sd", "ch", "oh", "cl",
                                                                "cy", "rd", "rm", "tm", "pr"};
inline constexpr std::string_view kNoCategoryCode = "none";

// The stored code text: "bd" .. "pr", or "none" for none (and any byte that
// is no drum category).
constexpr std::string_view drum_category_code(DrumCategory c) {
  const auto v = static_cast<std::uint8_t>(c);
  return v < kDrumCodes.size() ? kDrumCodes[v] : kNoCategoryCode;
}

// Tie-break rank of a drum category (10 for none, after every drum).
constexpr std::uint8_t drum_priority(DrumCategory c) {
  const auto v = static_cast<std::uint8_t>(c);
  return v < kDrumPriority.size() ? kDrumPriority[v] : 10;
}

}  // namespace tolvy::drum_classifier
