// Tempo decisions over a pack, the files lying directly in one folder: which
// path tempos of a numbered pack are really running numbers, and how the
// audio tempos of a pack are folded by octaves toward a reference taken from
// the known tempos around it or from genre words in its folders, then made to
// agree between files of the same length. "\" and "/" both separate here.
// Pure functions, safe from any thread; the stored-tempo passes apply them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvy::tempos {

// Fold and median constants of the octave correction.
inline constexpr std::size_t kOctaveMinKnown = 3;
inline constexpr double kOctaveRangeMin = 60.0;
inline constexpr double kOctaveRangeMax = 200.0;
inline constexpr double kGenreFastHint = 165.0;
inline constexpr double kGenreSlowHint = 88.0;
// A corrected tempo is written only when it moved by more than this.
inline constexpr double kOctaveWriteEpsilon = 1e-06;

struct FolderAndStem {
  std::string_view folder;  // up to and including the last separator; "" without one
  std::string_view stem;    // the file name without its last dot and what follows
};

// Splits a path into its folder prefix and its name stem; both are slices
// of `path`.
FolderAndStem split_folder_and_stem(std::string_view path);

// The file name of a path: the text after its last separator.
std::string_view pack_file_name(std::string_view path);

// --- Path-tempo re-check

// One file of a pack; the texts are views, so a pass over a whole library
// keeps its rows' texts in one buffer of its own rather than one string each.
struct PackRow {
  std::int64_t id = 0;
  std::string_view path;  // only its file name is read, so the name alone will do
  std::optional<double> bpm;
  std::optional<std::string_view> bpm_source;
};

// True when some piece of the folder prefix carries a "bpm" mark.
bool folder_has_bpm_mark(std::string_view folder_prefix);

// The ids of the pack's path tempos to clear: in a numbered series, a tempo
// equal to the file's own running number, and one that differs from it but
// is backed neither by the file's own name nor by a marked folder.
std::vector<std::int64_t> path_bpms_to_clear(std::string_view folder_prefix, const std::vector<PackRow>& rows);

// --- Octave correction

// 165 for fast genre words, 88 for slow ones, none for both or neither.
std::optional<double> genre_tempo_hint(std::string_view relative_folder);

// The lower-case ASCII tokens of a text; letters and digits form separate
// tokens, every other byte ends one.
std::vector<std::string> genre_tokens(std::string_view text);

// True when one of the phrases occurs in the tokens as consecutive tokens.
bool contains_genre_phrase(const std::vector<std::string>& tokens,
                           const std::vector<std::vector<std::string_view>>& phrases);

// The finite values above 0, in order.
std::vector<double> positive_finite_values(const std::vector<double>& values);

// The median of at least three positive finite values, else the hint.
std::optional<double> reference_tempo(const std::vector<double>& values, std::optional<double> hint);

// x moved by a factor of 2 toward the reference within 60 .. 200 (a value
// outside the range is brought in); x itself without a reference.
double fold_bpm_toward_reference(double x, std::optional<double> reference);

// The folders whose known tempos may serve a pack, nearest first: the pack
// folder and its parents down to the source folder (trailing separators
// removed, byte prefix test).
std::vector<std::string_view> reference_folders(std::string_view pack_folder, std::string_view source_folder);

struct AudioTempoRow {
  double bpm = 0;
  std::optional<double> duration;
};

// The new tempos of one pack's audio rows, in order: each folded toward the
// reference, then rows of the same length (in whole milliseconds) take the
// whole-number tempo most of them have, when one number leads.
std::vector<double> correct_pack_tempos(const std::vector<AudioTempoRow>& rows, std::optional<double> reference);

}  // namespace tolvy::tempos
