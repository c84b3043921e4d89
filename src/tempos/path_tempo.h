// Tempo from file and folder names: reads a loop's tempo from its path
// relative to its source folder ("Funk Loop 124", "Pad_90bpm", a folder
// "128 BPM Loops"), and recognises packs whose names carry running numbers
// rather than tempos. Pure and locale-independent; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvy::tempos {

// An explicit "bpm" mark is trusted within this range (inclusive).
inline constexpr double kBpmMarkMin = 40.0;
inline constexpr double kBpmMarkMax = 260.0;
// A bare number only within this range (inclusive).
inline constexpr double kBpmBareMin = 60.0;
inline constexpr double kBpmBareMax = 220.0;

// The numbers of one name prefix of a pack: (name index, number) pairs and
// the distinct numbers among them.
struct NumberGroup {
  std::vector<std::pair<std::size_t, std::uint64_t>> members;
  std::set<std::uint64_t> numbers;
};

// The tempo the names of a relative path give ("\" or "/" separated): a
// "bpm" mark anywhere wins over any bare number; none when nothing counts.
std::optional<double> bpm_from_path(std::string_view relative_path);

// The tempo a stored file path names, read relative to its source folder.
std::optional<double> stored_path_tempo(std::string_view path, std::string_view source_folder);

// The tempo written next to a "bpm" mark in one path component, or none.
std::optional<double> bpm_from_marker(std::string_view component);

// A decimal number of digits with at most one "." or "," ("120.", ".5" and
// "120,5" are numbers; "1.2.3", "." and "" are not); never reads the locale.
std::optional<double> parse_decimal(std::string_view text);

// `text` with every "," replaced by ".".
std::string decimal_comma_to_point(std::string_view text);

// The maximal runs of Unicode letters and digits of `component`, ASCII
// letters lower-cased; every other character separates.
std::vector<std::string> split_alnum_tokens(std::string_view component);

// True for a musical key token such as "a", "am", "ebmaj", "dmin".
bool is_key_token(std::string_view token);

// Name index -> running number for the names of one pack (file stems in
// pack order) whose trailing or leading number belongs to a numbering series.
std::map<std::size_t, std::uint64_t> numbered_series_members(const std::vector<std::string>& names);

// True when the group's numbers look like a numbering: more than three
// distinct ones, the smallest below 3, and a range (max - min + 1) of at most
// 1.5 times their count.
bool is_numbered_series(const NumberGroup& group);

}  // namespace tolvy::tempos
