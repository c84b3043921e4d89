/*
 * Looks for a tempo in path text and, separately, groups the names of a pack to see whether their
 * numbers merely count upwards. bpm_from_path cuts a path into components, searches all of them
 * for a "bpm" mark and then again for a bare number, and the first value that passes its range
 * check ends the search. A reading that fails comes back as an empty optional, so the caller just
 * tries the next one. numbered_series_members works on its own list of names and does not see the
 * tempo readings. The functions share constants but no mutable state, so they can be called in any
 * order.
 */
#include "tempos/path_tempo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "paths/relative.h"
#include "util/unicode.h"

namespace tolvy::tempos {
namespace {

// A token is a loop word when it contains "loop", or is one of these (or one
// of these plus "s").
constexpr std::array<std::string_view, 9> kTempoLoopWords = {
    "arp", "beat", "riff", "break", "groove", "bassline", "melody", "chord", "stem"};

// A token is a one-shot word when it is one of these, one of these plus "s",
// or one of these followed by ASCII digits.
constexpr std::array<std::string_view, 27> kTempoOneShotWords = {
    "kick", "snare", "clap",   "hat",     "hihat", "crash", "ride",       "tom", "rim",
    "snap", "hit",   "stab",   "impact",  "sweep", "riser", "fx",         "oneshot", "bd",
    "sd",   "hh",    "oh",     "clp",     "perc",  "percussion", "cym",   "vox", "vocal"};

// What may follow the key letter a..g in a key token.
constexpr std::array<std::string_view, 10> kKeySuffixes = {
    "", "b", "m", "mn", "maj", "min", "bm", "bmn", "bmaj", "bmin"};

// Sample rates in kHz that a bare number must not be read as.
constexpr std::array<double, 3> kSampleRateValues = {88.2, 96.0, 192.0};
// Smaller than the gap between neighbouring doubles at these values, so the comparison amounts to
// equality: 96 matches, 96.5 does not.
constexpr double kSampleRateTolerance = std::numeric_limits<double>::epsilon();

// "93-5bpm" means 93.5.
constexpr double kDashDecimalDivisor = 10.0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_alnum_byte(char c) { return is_digit(c) || is_letter(c); }
bool is_number_byte(char c) { return is_digit(c) || c == '.' || c == ','; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Space, tab, line feed, form feed, carriage return.
bool is_mark_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// What may stand between a number and its "bpm" mark.
bool is_mark_separator(char c) { return is_mark_space(c) || c == '-' || c == ':' || c == '_'; }

bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Turns an out-of-range value into "none", so bpm_from_marker goes on to its next reading instead
// of stopping at a bad one.
std::optional<double> in_mark_range(std::optional<double> v) {
  if (v && in_range(*v, kBpmMarkMin, kBpmMarkMax)) return v;
  return std::nullopt;
}

// Applied to bare numbers alone: "Loop 96" gives no tempo although 96 lies in the bare range,
// while "96 bpm" still counts through the mark.
bool is_sample_rate_value(double v) {
  return std::any_of(kSampleRateValues.begin(), kSampleRateValues.end(),
                     [v](double r) { return std::abs(v - r) < kSampleRateTolerance; });
}

bool equals_word_or_s(std::string_view token, std::string_view word) {
  return token == word || (token.size() == word.size() + 1 && token.starts_with(word) && token.back() == 's');
}

bool is_loop_word(std::string_view token) {
  if (token.find("loop") != std::string_view::npos) return true;
  return std::any_of(kTempoLoopWords.begin(), kTempoLoopWords.end(),
                     [token](std::string_view w) { return equals_word_or_s(token, w); });
}

// "kicks" and "kick01" match, but "kicker" does not, because what follows the word must be a
// single "s" or digits alone.
bool is_one_shot_word(std::string_view token) {
  return std::any_of(kTempoOneShotWords.begin(), kTempoOneShotWords.end(), [token](std::string_view w) {
    if (equals_word_or_s(token, w)) return true;
    if (token.size() <= w.size() || !token.starts_with(w)) return false;
    const auto rest = token.substr(w.size());
    return std::all_of(rest.begin(), rest.end(), is_digit);
  });
}

// A prefix as a group key: ASCII lower case, ill-formed bytes as U+FFFD so
// that they group as the stored (already converted) names would.
std::string group_key(std::string_view prefix) {
  std::string key;
  key.reserve(prefix.size());
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    const char32_t cp = unicode::next_code_point(prefix, pos);
    if (cp < 0x80) {
      key.push_back(ascii_lower(static_cast<char>(cp)));
    } else {
      unicode::append_utf8(key, cp);
    }
  }
  return key;
}

// Empty text and numbers too large for 64 bits both give none; the end pointer check demands that
// the whole text was consumed.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  std::uint64_t n = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// "93-5bpm", "120-5 bpm": two or three digits, a dash, one digit, then the
// mark at `mark`.
std::optional<double> dash_decimal_before(std::string_view s, std::size_t mark) {
  // Only white space is skipped here, not the dash that is_mark_separator allows, because a dash
  // is part of the form being matched.
  std::size_t k = mark;
  while (k > 0 && is_mark_space(s[k - 1])) --k;
  if (k == 0 || !is_digit(s[k - 1])) return std::nullopt;
  const std::size_t tenth = k - 1;
  if (tenth == 0 || s[tenth - 1] != '-') return std::nullopt;
  const std::size_t dash = tenth - 1;
  std::size_t start = dash;
  while (start > 0 && is_digit(s[start - 1])) --start;
  // The walk back took every digit, so this is the full length of the whole part: "1-5bpm" and
  // "1234-5bpm" are refused.
  const std::size_t len = dash - start;
  if (len != 2 && len != 3) return std::nullopt;
  // A letter, comma or point in front means the digits are the tail of something longer, as in
  // "v93-5bpm".
  if (start > 0) {
    const char before = s[start - 1];
    if (is_letter(before) || before == ',' || before == '.') return std::nullopt;
  }
  const auto whole = parse_u64(s.substr(start, len));
  if (!whole) return std::nullopt;
  const double value = static_cast<double>(*whole) + static_cast<double>(s[tenth] - '0') / kDashDecimalDivisor;
  return in_mark_range(value);
}

// Walks back from the mark twice, first over separators and then over number characters. In
// "Pad_90bpm" the mark is at 6, the number starts at 4, and the "_" before it is acceptable; in
// "v90bpm" the letter rules it out.
std::optional<double> plain_number_before(std::string_view s, std::size_t mark) {
  std::size_t end = mark;
  while (end > 0 && is_mark_separator(s[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && is_number_byte(s[start - 1])) --start;
  if (start == end) return std::nullopt;
  if (start > 0 && is_letter(s[start - 1])) return std::nullopt;
  return in_mark_range(parse_decimal(s.substr(start, end - start)));
}

std::optional<double> number_after(std::string_view s, std::size_t from) {
  std::size_t start = from;
  while (start < s.size() && is_mark_separator(s[start])) ++start;
  std::size_t end = start;
  while (end < s.size() && is_number_byte(s[end])) ++end;
  if (start == end) return std::nullopt;
  // A number that runs into a letter, as in "bpm 120a", is taken for part of a name.
  if (end < s.size() && is_alnum_byte(s[end])) return std::nullopt;
  return in_mark_range(parse_decimal(s.substr(start, end - start)));
}

// The first acceptable bare number of one component. Without loop context
// only a number at the very start of the file name counts.
std::optional<double> bare_number(std::string_view s, bool loop_context, bool in_folder) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    // A number may start only at a boundary. Since a preceding digit also blocks it, the "20"
    // inside "A120" is not picked up after the "1" was refused.
    if (i > 0 && (is_alnum_byte(s[i - 1]) || s[i - 1] == ',' || s[i - 1] == '.')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && is_number_byte(s[end])) ++end;
    const std::string_view text = s.substr(i, end - i);

    const bool letter_follows = end < s.size() && is_letter(s[end]);  // "128k", "909s"
    // Length of the part before the decimal mark, so that "0.5" is not mistaken for a zero-padded
    // running number such as "01".
    const std::size_t int_len = std::min(text.find_first_of(".,"), text.size());
    const bool leading_zero = text.front() == '0' && int_len >= 2;  // "01", "007"
    // Without loop context a folder's number is refused, and a stem's number must have no ASCII
    // letter or digit before it: "124 Pad" gives 124, while "Pad 124" and "01 124" give nothing.
    const bool out_of_context =
        !loop_context && (in_folder || std::any_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(i), is_alnum_byte));
    if (!letter_follows && !leading_zero && !out_of_context) {
      const auto v = parse_decimal(text);
      if (v && in_range(*v, kBpmBareMin, kBpmBareMax) && !is_sample_rate_value(*v)) return v;
    }
    // Jumps past the whole run, so a refused "1.2.120" is not read again from its middle.
    i = std::max(i + 1, end);
  }
  return std::nullopt;
}

}  // namespace

std::string decimal_comma_to_point(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

std::optional<double> parse_decimal(std::string_view text) {
  const std::string s = decimal_comma_to_point(text);
  // Counting first keeps out text that from_chars would accept or read in part, such as a sign or
  // "inf". Commas are already points here, so "1,234.5" has two points and is refused.
  std::size_t digits = 0, points = 0;
  for (char c : s) {
    if (is_digit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  // from_chars never consults the locale, unlike strtod and streams.
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  // Also refuses a digit string too large for a double.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string> split_alnum_tokens(std::string_view component) {
  std::vector<std::string> tokens;
  std::string current;
  std::size_t pos = 0;
  while (pos < component.size()) {
    const std::size_t start = pos;
    const char32_t cp = unicode::next_code_point(component, pos);
    if (unicode::is_alphanumeric(cp)) {
      if (cp < 0x80) {
        current.push_back(ascii_lower(static_cast<char>(cp)));
      } else {
        // Non-ASCII letters keep their original bytes and case; the word lists are ASCII, so they
        // do not need folding.
        current.append(component.substr(start, pos - start));
      }
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next token
      // begins.
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// Expects a lower-cased token from split_alnum_tokens. "ebmaj" is "e" plus "bmaj"; "F#m" arrives
// as "f" and "m", and the "f" alone qualifies.
bool is_key_token(std::string_view token) {
  if (token.empty() || token.front() < 'a' || token.front() > 'g') return false;
  const auto rest = token.substr(1);
  return std::find(kKeySuffixes.begin(), kKeySuffixes.end(), rest) != kKeySuffixes.end();
}

std::optional<double> bpm_from_marker(std::string_view s) {
  // Written as i + 3 <= size because size - 3 would wrap around for text shorter than three bytes.
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    if (ascii_lower(s[i]) != 'b' || ascii_lower(s[i + 1]) != 'p' || ascii_lower(s[i + 2]) != 'm') continue;
    // Letters on either side make it part of a longer word, while digits may touch it, as in
    // "90bpm" or "bpm90".
    if (i > 0 && is_letter(s[i - 1])) continue;
    if (i + 3 < s.size() && is_letter(s[i + 3])) continue;
    if (i > 0) {
      // Must come before the plain reading, which would see just the "5" of "93-5bpm" and reject
      // it as out of range. A number before the mark also wins over one after it: "120 bpm 140"
      // gives 120.
      if (auto v = dash_decimal_before(s, i)) return v;
      if (auto v = plain_number_before(s, i)) return v;
    }
    if (i + 3 < s.size()) {
      if (auto v = number_after(s, i + 3)) return v;
    }
  }
  return std::nullopt;
}

std::optional<double> bpm_from_path(std::string_view relative_path) {
  std::string path(relative_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::vector<std::string_view> pieces;
  std::string_view rest = path;
  // Runs at least once, so even an empty path yields one piece and pieces.back() is valid. The
  // views point into the local path string, which must not change from here on.
  for (;;) {
    const auto slash = rest.find('/');
    pieces.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }

  // The stem first, then the folders from the nearest to the farthest.
  std::vector<std::string_view> components;
  components.reserve(pieces.size());
  const std::string_view name = pieces.back();
  // Cuts at the last point, so "Loop 120.5.wav" keeps "Loop 120.5"; a name without a point is kept
  // whole.
  components.push_back(name.substr(0, std::min(name.rfind('.'), name.size())));
  for (std::size_t k = pieces.size() - 1; k-- > 0;) components.push_back(pieces[k]);

  // A separate pass over all components, so the folder in "128 BPM/Loop 90.wav" wins with 128 over
  // the nearer bare 90.
  for (const auto component : components) {
    if (auto v = bpm_from_marker(component)) return v;
  }

  for (std::size_t c = 0; c < components.size(); ++c) {
    const auto tokens = split_alnum_tokens(components[c]);
    // Context is judged per component: a folder "Loops" does not make the number in "Pad 124.wav"
    // count.
    const bool loop_context = std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) {
      return is_loop_word(t) || is_key_token(t);
    });
    const bool one_shot = std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) {
      return is_one_shot_word(t);
    });
    // "120 Kick" is passed over and the search moves on to the folders, but "Kick Loop 120" gives
    // 120.
    if (one_shot && !loop_context) continue;
    if (auto v = bare_number(components[c], loop_context, c > 0)) return v;
  }
  return std::nullopt;
}

bool is_numbered_series(const NumberGroup& group) {
  const std::size_t n = group.numbers.size();
  // Must precede the reads of the smallest and largest number, which are undefined on an empty
  // set. Repeated numbers count once.
  if (n <= 3) return false;
  const std::uint64_t min = *group.numbers.begin();
  const std::uint64_t max = *group.numbers.rbegin();
  if (min >= 3) return false;
  // Allows gaps up to a limit: 1, 2, 4, 6 spans 6 and 1.5 * 4 = 6, so it passes; 1, 2, 4, 7 spans
  // 7 and fails.
  return 1.5 * static_cast<double>(n) >= static_cast<double>(max) - static_cast<double>(min) + 1.0;
}

std::map<std::size_t, std::uint64_t> numbered_series_members(const std::vector<std::string>& names) {
  std::map<std::string, NumberGroup> trailing;
  NumberGroup leading;
  const auto add = [](NumberGroup& g, std::size_t k, std::uint64_t number) {
    g.members.emplace_back(k, number);
    g.numbers.insert(number);
  };

  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string_view name = names[k];
    std::string_view trimmed = name;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    std::size_t run = trimmed.size();
    while (run > 0 && is_digit(trimmed[run - 1])) --run;
    if (run < trimmed.size()) {
      if (const auto number = parse_u64(trimmed.substr(run))) {
        std::string_view prefix = trimmed.substr(0, run);
        // Drops one separator at most, so "Kick 01", "kick_02" and "KICK03" share the group
        // "kick", while "Kick - 04" falls under "kick -".
        if (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '-' || prefix.back() == '_')) {
          prefix.remove_suffix(1);
        }
        add(trailing[group_key(prefix)], k, *number);
        // A name with a usable trailing number does not join the leading group, so each name is in
        // one group at most. A trailing number too large to parse falls through to the leading
        // check.
        continue;
      }
    }
    std::size_t lead = 0;
    while (lead < name.size() && is_digit(name[lead])) ++lead;
    if (lead == 0) continue;
    // Leading numbers share a single group whatever text follows them, unlike trailing ones, which
    // are split by prefix.
    if (const auto number = parse_u64(name.substr(0, lead))) add(leading, k, *number);
  }

  std::map<std::size_t, std::uint64_t> members;
  for (const auto& [prefix, group] : trailing) {
    // A group counts or fails as a whole; its members keep their index in names, which lets the
    // caller map them back to files.
    if (is_numbered_series(group)) members.insert(group.members.begin(), group.members.end());
  }
  if (is_numbered_series(leading)) members.insert(leading.members.begin(), leading.members.end());
  return members;
}

std::optional<double> stored_path_tempo(std::string_view path, std::string_view source_folder) {
  return bpm_from_path(paths::relative_to_root(path, source_folder));
}

}  // namespace tolvy::tempos
