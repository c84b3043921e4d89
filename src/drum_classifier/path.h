// Guesses from a sample's path alone whether it is a one-shot drum hit and
// which kind. The path is relative to the file's source folder, so folders
// above it never count. Pure, deterministic, constant tables; safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "drum_classifier/category.h"
#include "drum_classifier/tokens.h"

namespace tolvy::drum_classifier {

// Written to files.classified_by with every classification result; a row
// marked with another number is classified again.
inline constexpr std::int64_t kClassifierVersion = 2;

// One scored piece of evidence from the file name or a folder.
struct DrumCandidate {
  std::optional<std::string_view> text;  // the keyword rule's text; none for other evidence
  double score = 0.0;
  DrumCategory category = DrumCategory::none;
  bool from_folder = false;
};

// The best file-name and best folder evidence of one category.
struct CategoryEvidence {
  DrumCategory category = DrumCategory::none;
  std::optional<DrumCandidate> best_file;
  std::optional<DrumCandidate> best_folder;
};

// Token span [start, end).
struct TokenSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TokenSpan&) const = default;
};

// The drum category the relative path names ("\" or "/" separated), or
// DrumCategory::none. Never fails.
DrumCategory classify_drum_path(std::string_view relative_path);

// The token spans that mention a hi-hat ("hat", "hihat", "hh", "hatz", "hi hat").
std::vector<TokenSpan> find_hat_spans(const Tokens& tokens);

// The candidates of one component (file stem or folder) with its weight:
// a qualified hat first, then keyword matches, each token used at most once.
std::vector<DrumCandidate> score_path_component(const Tokens& tokens, bool from_folder, double weight);

// Per category, in the evidence's order: best file score + best folder score.
std::vector<std::pair<DrumCategory, double>> sum_candidate_scores(const std::vector<CategoryEvidence>& evidence);

}  // namespace tolvy::drum_classifier
