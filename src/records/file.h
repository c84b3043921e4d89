// The file record as every file query reads it: the shared select list, the
// row reader and the tag-id list of a row. Plain values and pure functions;
// safe from any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy {

// The 20 columns every FileDto query selects, in map_file_row's order; placed
// after "SELECT" in a query over the table named `files`.
inline constexpr std::string_view kFileSelectList =
    "id, folder_id, path, name, duration, bpm, bpm_source, file_size, channels, bit_depth, sample_rate, "
    "peak_abs, rms_total, category, is_favorite, comment, is_missing, date_added, file_created_at, "
    "(SELECT group_concat(tag_id) FROM file_tags ft WHERE ft.file_id = files.id)";

struct FileDto {
  std::int64_t id = 0;
  std::int64_t folder_id = 0;
  std::string path;
  std::string name;
  std::optional<double> duration;
  std::optional<double> bpm;
  std::optional<std::string> bpm_source;
  std::optional<std::int64_t> file_size;
  std::optional<std::int64_t> channels;
  std::optional<std::int64_t> bit_depth;
  std::optional<std::int64_t> sample_rate;
  std::optional<double> peak_abs;
  std::optional<double> rms_total;
  std::string category;  // NULL in the row becomes "none"
  bool is_favorite = false;
  std::string comment;   // NULL in the row becomes ""
  bool is_missing = false;
  std::int64_t date_added = 0;
  std::optional<std::int64_t> file_created_at;
  std::vector<std::int64_t> tags;
};

// One row of kFileSelectList as a FileDto; a stored value of the wrong type
// gives the database wrapper's conversion error.
Result<FileDto> map_file_row(const db::Statement& row);

// The tag ids of a comma-joined text: every piece that reads as a decimal
// signed 64-bit integer (one optional sign, digits only), in order; NULL
// gives the empty list. Never fails.
std::vector<std::int64_t> parse_tag_ids(std::optional<std::string_view> text);

// Calls `visit` with each id parse_tag_ids keeps, in order, without building
// the list.
template <class Visit>
void for_each_tag_id(std::string_view text, Visit&& visit) {
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    // One optional sign, then digits only; from_chars takes no "+" itself.
    std::string_view digits = piece;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    bool ok = !digits.empty();
    for (char c : digits) ok = ok && c >= '0' && c <= '9';
    if (ok) {
      const std::string_view number = piece[0] == '+' ? piece.substr(1) : piece;
      std::int64_t v = 0;
      const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
      if (r.ec == std::errc() && r.ptr == number.data() + number.size()) visit(v);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace tolvy
