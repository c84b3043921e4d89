// The drum classifier's constant tables: keyword and fragment rules with their
// weights, the context word lists, the correction rows and the score
// constants. Read-only data; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "drum_classifier/category.h"

namespace tolvy::drum_classifier {

// Weight of the nearest, second and third nearest folder (the file name
// weighs 1.0; farther folders are not scored).
inline constexpr std::array<double, 3> kFolderWeights = {1.0, 0.75, 0.5};
// A hat mention with a closed/open qualifier, times the component's weight.
inline constexpr double kQualifiedHatFileScore = 0.7;
inline constexpr double kQualifiedHatFolderScore = 0.45;
// A hat folder whose child folder says closed/open, by the child's place.
inline constexpr std::array<double, 3> kHatFolderScores = {0.55, 0.4, 0.3};
// A file-name token that merely contains "hat".
inline constexpr double kWeakHatScore = 0.3;
inline constexpr double kOneShotBonus = 0.15;
inline constexpr double kDrumFolderBonus = 0.1;
inline constexpr double kBd808Bonus = 0.08;
// The winner must lead the runner-up by at least this much.
inline constexpr double kAmbiguityMargin = 0.1;
inline constexpr double kAmbiguousCap = 0.4;
inline constexpr double kLoopFxCap = 0.35;
inline constexpr double kMinConfidence = 0.45;

struct DrumKeywordRule {
  std::string_view text;  // one or more lower-case words
  double file_weight;
  double folder_weight;   // 0.0: never scores in a folder
  DrumCategory category;
};

struct DrumFragmentRule {
  std::string_view fragment;  // found inside a longer file-name token
  std::span<const std::string_view> excluded_words;
  double weight;
  DrumCategory category;
};

// A file token equal to one of `words` removes every candidate with `text`.
struct MelodicCorrection {
  std::span<const std::string_view> words;
  std::string_view text;
};

// In table order; the order is the last tie-break between equal matches.
extern const std::array<DrumKeywordRule, 74> DRUM_KEYWORD_RULES;
// In table order; the first rule that matches a token counts.
extern const std::array<DrumFragmentRule, 14> DRUM_FRAGMENT_RULES;

extern const std::span<const std::string_view> ONE_SHOT_PHRASES;     // file name and every folder
extern const std::span<const std::string_view> DRUM_FOLDER_PHRASES;  // every folder
extern const std::span<const std::string_view> LOOP_WORDS;           // file name, two nearest folders
extern const std::span<const std::string_view> FX_WORDS;             // file name, two nearest folders
extern const std::span<const std::string_view> FX_FOLDER_PHRASES;    // exempt an fx folder
extern const std::span<const std::string_view> HAT_FALSE_FRIENDS;    // substrings of file tokens
// Candidate texts that name a cymbal only generically.
extern const std::span<const std::string_view> GENERIC_CYMBAL_TEXTS;
// Candidate texts that name percussion only generically.
extern const std::span<const std::string_view> GENERIC_PERCUSSION_TEXTS;
extern const std::array<MelodicCorrection, 4> MELODIC_CORRECTIONS;

}  // namespace tolvy::drum_classifier
