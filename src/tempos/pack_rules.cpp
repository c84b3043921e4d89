/*
 * Decides, from rows already in memory, which path tempos of a folder to clear and how its audio
 * tempos are corrected. Clearing finds a numbered series among the name stems, then tests each
 * member's tempo against its number, its own name and the folder's marks. Correction is a chain
 * the caller runs: reference_folders lists where known tempos may come from, genre_tempo_hint
 * supplies a fallback, reference_tempo settles on one value, and correct_pack_tempos folds toward
 * it before aligning files of equal length. No mutable state is shared, and returned views point
 * into the caller's text.
 */
#include "tempos/pack_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "tempos/path_tempo.h"

namespace tolvy::tempos {
namespace {

// Equality of a tempo and a running number or another tempo.
constexpr double kTempoEpsilon = 2.220446049250313e-16;

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string_view trim_trailing_separators(std::string_view s) {
  while (!s.empty() && is_separator(s.back())) s.remove_suffix(1);
  return s;
}

bool in_octave_range(double x) { return x >= kOctaveRangeMin && x <= kOctaveRangeMax; }

// Rounds half away from zero to a 64-bit integer, saturating (NaN gives 0).
std::int64_t round_to_i64(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  // This literal becomes 2^63 as a double, one above the largest integer, so the test needs >=.
  // Casting such a value would be undefined behaviour.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

bool any_token_in(const std::vector<std::string>& tokens, std::initializer_list<std::string_view> words) {
  for (const auto& t : tokens)
    for (auto w : words)
      if (t == w) return true;
  return false;
}

const std::vector<std::vector<std::string_view>> kFastPhrases = {
    {"drum", "and", "bass"}, {"drum", "n", "bass"}, {"big", "room"}};
const std::vector<std::vector<std::string_view>> kSlowPhrases = {{"hip", "hop"}, {"boom", "bap"}, {"lo", "fi"}};

}  // namespace

FolderAndStem split_folder_and_stem(std::string_view path) {
  std::size_t cut = 0;
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) {
      cut = i;
      break;
    }
  }
  const std::string_view name = path.substr(cut);
  // Searched in the name alone, so a dot in a folder never cuts the stem.
  const auto dot = name.rfind('.');
  return {path.substr(0, cut), dot == std::string_view::npos ? name : name.substr(0, dot)};
}

std::string_view pack_file_name(std::string_view path) {
  return path.substr(split_folder_and_stem(path).folder.size());
}

bool folder_has_bpm_mark(std::string_view folder_prefix) {
  std::size_t i = 0;
  while (i < folder_prefix.size()) {
    std::size_t j = i;
    while (j < folder_prefix.size() && !is_separator(folder_prefix[j])) ++j;
    if (j > i && bpm_from_marker(folder_prefix.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

std::vector<std::int64_t> path_bpms_to_clear(std::string_view folder_prefix, const std::vector<PackRow>& rows) {
  // One stem per row, in row order, because the member indexes that come back are used to address
  // `rows`.
  std::vector<std::string> stems;
  stems.reserve(rows.size());
  for (const auto& r : rows) stems.emplace_back(split_folder_and_stem(r.path).stem);
  const auto members = numbered_series_members(stems);
  std::vector<std::int64_t> out;
  if (members.empty()) return out;
  const bool marked = folder_has_bpm_mark(folder_prefix);
  for (const auto& [index, number] : members) {
    const PackRow& row = rows[index];
    if (!row.bpm || row.bpm_source != "path") continue;
    const double x = *row.bpm;
    // Tested before any backing, so a tempo equal to the running number goes even in a marked
    // folder. From 1 upwards the epsilon amounts to exact equality: file 120 with tempo 120 is
    // cleared here, 120.5 is not.
    if (std::fabs(x - static_cast<double>(number)) < kTempoEpsilon) {
      out.push_back(row.id);
      continue;
    }
    // Parses the name alone, so a tempo that came from a folder piece finds no backing here and
    // survives only through `marked`.
    const auto own = bpm_from_path(pack_file_name(row.path));
    const bool backed = own && std::fabs(*own - x) < kTempoEpsilon;
    if (!backed && !marked) out.push_back(row.id);
  }
  return out;
}

std::vector<std::string> genre_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  int kind = 0;  // 0 none, 1 letters, 2 digits
  for (char c : text) {
    int k = 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      k = 1;
    else if (c >= '0' && c <= '9')
      k = 2;
    // A switch between letters and digits also ends a token: "DnB174" gives "dnb" and "174".
    if (k == 0 || (kind != 0 && k != kind)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is emptied before reuse.
      cur.clear();
    }
    kind = k;
    if (k == 1)
      cur.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    else if (k == 2)
      cur.push_back(c);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool contains_genre_phrase(const std::vector<std::string>& tokens,
                           const std::vector<std::vector<std::string_view>>& phrases) {
  for (const auto& phrase : phrases) {
    if (phrase.empty() || phrase.size() > tokens.size()) continue;
    for (std::size_t start = 0; start + phrase.size() <= tokens.size(); ++start) {
      bool match = true;
      for (std::size_t k = 0; match && k < phrase.size(); ++k) match = tokens[start + k] == phrase[k];
      if (match) return true;
    }
  }
  return false;
}

std::optional<double> genre_tempo_hint(std::string_view relative_folder) {
  const auto tokens = genre_tokens(relative_folder);
  const bool fast = any_token_in(tokens, {"dnb", "house", "jungle", "gabber", "techno", "trance", "bigroom", "dubstep",
                                          "hardcore", "hardstyle", "trap"}) ||
                    contains_genre_phrase(tokens, kFastPhrases);
  const bool slow = any_token_in(tokens, {"rnb", "lofi", "soul", "funk", "afro", "hiphop", "reggae", "downtempo"}) ||
                    contains_genre_phrase(tokens, kSlowPhrases);
  // Words of both kinds cancel out: "Lo-Fi House" is slow by phrase and fast by word, so it gives
  // no hint.
  if (fast && !slow) return kGenreFastHint;
  if (slow && !fast) return kGenreSlowHint;
  return std::nullopt;
}

std::vector<double> positive_finite_values(const std::vector<double>& values) {
  std::vector<double> out;
  for (double v : values)
    if (std::isfinite(v) && v > 0.0) out.push_back(v);
  return out;
}

std::optional<double> reference_tempo(const std::vector<double>& values, std::optional<double> hint) {
  auto v = positive_finite_values(values);
  // One or two known tempos are ignored entirely, even when there is no hint to fall back on.
  if (v.size() < kOctaveMinKnown) return hint;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  if (n % 2 == 1) return v[n / 2];
  return (v[n / 2 - 1] + v[n / 2]) * 0.5;
}

double fold_bpm_toward_reference(double x, std::optional<double> reference) {
  if (!reference) return x;
  const double r = *reference;
  const double half = x * 0.5;
  const double twice = x * 2.0;
  // Logarithms compare ratios, so half and double count as equally far. With x = 75 and reference
  // 165, half (37.5) is out of range and 150 is nearer, so 150 wins. A tie keeps x.
  if (in_octave_range(x)) {
    double best = x;
    if (in_octave_range(half) && std::fabs(std::log(half / r)) < std::fabs(std::log(best / r))) best = half;
    if (in_octave_range(twice) && std::fabs(std::log(twice / r)) < std::fabs(std::log(best / r))) best = twice;
    return best;
  }
  // Out of range, the reference's value plays no part: 240 becomes 120 and 45 becomes 90, while
  // 500 stays because 250 is still too high.
  if (in_octave_range(half)) return half;
  if (in_octave_range(twice)) return twice;
  return x;
}

std::vector<std::string_view> reference_folders(std::string_view pack_folder, std::string_view source_folder) {
  std::vector<std::string_view> out;
  const std::string_view source = trim_trailing_separators(source_folder);
  std::string_view f = trim_trailing_separators(pack_folder);
  for (;;) {
    // Also ends the walk for a pack outside the source folder, which then gets an empty list.
    if (f.size() < source.size() || f.substr(0, source.size()) != source) break;
    out.push_back(f);
    if (f.size() == source.size()) break;
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = f.size(); i > 0; --i) {
      if (is_separator(f[i - 1])) {
        cut = i - 1;
        break;
      }
    }
    if (cut == std::string_view::npos) break;
    f = f.substr(0, cut);
  }
  return out;
}

std::vector<double> correct_pack_tempos(const std::vector<AudioTempoRow>& rows, std::optional<double> reference) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(fold_bpm_toward_reference(r.bpm, reference));

  std::map<std::int64_t, std::vector<std::size_t>> by_length;
  // Whole milliseconds absorb small differences: 1.9996 s and 2.0 s both land on 2000. Rows
  // without a duration join no group and keep their folded tempo.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].duration) by_length[round_to_i64(*rows[i].duration * 1000.0)].push_back(i);
  for (const auto& [length, members] : by_length) {
    (void)length;
    // A lone file has nothing to agree with and keeps its fraction, which the vote below would
    // round away.
    if (members.size() < 2) continue;
    std::map<std::int64_t, std::size_t> counts;
    // Votes use the folded tempos, so 70 and 140 can already agree by now.
    for (auto i : members) ++counts[round_to_i64(out[i])];
    std::int64_t leader = 0;
    std::size_t best = 0;
    bool tie = false;
    for (const auto& [value, count] : counts) {
      if (count > best) {
        best = count;
        leader = value;
        tie = false;
      } else if (count == best) {
        tie = true;
      }
    }
    // Without a single leader the folded tempos stand: 120, 120, 121 all become 120, but 120, 121
    // stay as they are.
    if (tie) continue;
    for (auto i : members) out[i] = static_cast<double>(leader);
  }
  return out;
}

}  // namespace tolvy::tempos
