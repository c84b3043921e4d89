// The file record as the file queries read it, all walked from the record's
// one field table: the select list, the row reader, and a row written
// straight as its JSON object. Pure functions over a stepped statement; the
// caller holds the library lock.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue/answer_buffer.h"
#include "db/sqlite.h"
#include "records/file.h"
#include "util/json.h"
#include "util/result.h"

namespace tolvy::catalogue {

namespace file_row_detail {

// The tag ids of a file: its links' ids joined with ",", in no set order.
inline constexpr std::string_view kTagIdsColumn =
    "(SELECT group_concat(tag_id) FROM file_tags ft WHERE ft.file_id = files.id)";

constexpr bool is_tag_ids(const FileField& f) {
  return std::holds_alternative<std::vector<std::int64_t> FileDto::*>(f.member);
}

// Writes the select list at `out` and gives its length; with no `out`, only
// counts. Each field's column is its key in snake case.
constexpr std::size_t write_select_list(char* out) {
  std::size_t n = 0;
  auto put = [&](char c) {
    if (out != nullptr) out[n] = c;
    ++n;
  };
  for (const FileField& f : kFileFields) {
    if (n > 0) {
      put(',');
      put(' ');
    }
    if (is_tag_ids(f)) {
      for (char c : kTagIdsColumn) put(c);
      continue;
    }
    for (char c : f.key) {
      if (c >= 'A' && c <= 'Z') {
        put('_');
        put(static_cast<char>(c - 'A' + 'a'));
      } else {
        put(c);
      }
    }
  }
  return n;
}

inline constexpr auto kSelectList = [] {
  std::array<char, write_select_list(nullptr)> chars{};
  write_select_list(chars.data());
  return chars;
}();

}  // namespace file_row_detail

// The columns of the file record in kFileFields' order; placed after
// "SELECT" in a query over the table named `files`.
inline constexpr std::string_view kFileSelectList(file_row_detail::kSelectList.data(),
                                                  file_row_detail::kSelectList.size());

// One row of kFileSelectList as a FileDto; a stored value of the wrong type
// gives the database wrapper's conversion error.
Result<FileDto> map_file_row(const db::Statement& row);

// Appends one row of kFileSelectList as its FileDto's JSON object: the bytes
// write_json gives for map_file_row's record, and for a row map_file_row
// refuses, its error with nothing written.
Status write_file_row_json(const db::Statement& row, JsonBuffer& out);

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

}  // namespace tolvy::catalogue
