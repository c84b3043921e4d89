#include "catalogue/file_row.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace tolvy::catalogue {
namespace {

// --- the record, field by field

Status read_field(const db::Statement& row, int col, const FileField&, std::int64_t& v) {
  TOLVY_ASSIGN(v, row.get_i64(col));
  return {};
}

Status read_field(const db::Statement& row, int col, const FileField&, bool& v) {
  TOLVY_ASSIGN(const std::int64_t n, row.get_i64(col));
  v = n != 0;
  return {};
}

Status read_field(const db::Statement& row, int col, const FileField&, std::optional<std::int64_t>& v) {
  TOLVY_ASSIGN(v, row.get_opt_i64(col));
  return {};
}

Status read_field(const db::Statement& row, int col, const FileField&, std::optional<double>& v) {
  TOLVY_ASSIGN(v, row.get_opt_f64(col));
  return {};
}

Status read_field(const db::Statement& row, int col, const FileField& field, std::string& v) {
  if (!field.fallback) {
    TOLVY_ASSIGN(v, row.get_text(col));
    return {};
  }
  TOLVY_ASSIGN(auto text, row.get_opt_text(col));
  v = text ? std::move(*text) : std::string(*field.fallback);
  return {};
}

Status read_field(const db::Statement& row, int col, const FileField&, std::optional<std::string>& v) {
  TOLVY_ASSIGN(v, row.get_opt_text(col));
  return {};
}

Status read_field(const db::Statement& row, int col, const FileField&, std::vector<std::int64_t>& v) {
  if (row.is_null(col)) return {};
  if (row.column_type(col) != SQLITE_TEXT) return err(row.get_opt_text(col).error());  // the wrapper's text
  v = parse_tag_ids(row.text_view(col));
  return {};
}

// --- the row straight to JSON

// How a column is read and written, from the type of its field.
enum class Column : std::uint8_t {
  Integer,     // an integer
  Flag,        // an integer, written as true when not 0
  OptInteger,  // NULL or an integer
  OptReal,     // NULL, a real, or an integer read as a real
  Text,        // a text
  OptText,     // NULL (written as the field's fallback, or null) or a text
  TagIds,      // NULL or the comma-joined ids, written as a list
};

template <class T>
constexpr bool holds(const FileField& f) {
  return std::holds_alternative<T FileDto::*>(f.member);
}

constexpr Column column_of(const FileField& f) {
  if (holds<std::int64_t>(f)) return Column::Integer;
  if (holds<bool>(f)) return Column::Flag;
  if (holds<std::optional<std::int64_t>>(f)) return Column::OptInteger;
  if (holds<std::optional<double>>(f)) return Column::OptReal;
  if (holds<std::string>(f)) return f.fallback ? Column::OptText : Column::Text;
  if (holds<std::optional<std::string>>(f)) return Column::OptText;
  return Column::TagIds;
}

// A short piece of fixed JSON, padded so that it is copied with one
// fixed-size move; the writer then steps over its real length only.
struct Piece {
  static constexpr std::size_t kCopied = 24;
  char bytes[kCopied] = {};
  std::size_t size = 0;

  constexpr Piece& append(std::string_view text) {
    if (size + text.size() > kCopied) throw "a piece longer than its copy";  // fails the build
    for (char c : text) bytes[size++] = c;
    return *this;
  }
  char* put(char* out) const {
    std::memcpy(out, bytes, kCopied);
    return out + size;
  }
};

struct FileColumn {
  Piece prefix;  // the JSON before the value: separator and key
  Column kind = Column::Integer;
  Piece when_null;
};

constexpr Piece piece(std::string_view text) { return Piece{}.append(text); }

// kFileFields as the writer walks them.
constexpr std::array<FileColumn, kFileFields.size()> kFileColumns = [] {
  std::array<FileColumn, kFileFields.size()> out{};
  for (std::size_t i = 0; i < kFileFields.size(); ++i) {
    const FileField& f = kFileFields[i];
    FileColumn& c = out[i];
    c.prefix.append(i == 0 ? "{\"" : ",\"").append(f.key).append("\":");
    c.kind = column_of(f);
    if (c.kind == Column::TagIds) {
      c.when_null.append("[]");
    } else if (f.fallback) {
      for (char ch : *f.fallback) {
        if (ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) throw "a fallback that needs escaping";
      }
      c.when_null.append("\"").append(*f.fallback).append("\"");
    } else {
      c.when_null.append("null");
    }
  }
  return out;
}();

static_assert(Piece::kCopied <= util::kJsonNumberRoom, "a default fits the room of a number");

constexpr Piece kTrue = piece("true");
constexpr Piece kFalse = piece("false");

// Room for one row besides its texts: every key and a number or default for
// every value, the closing brace, and the overhang of the padded copies.
constexpr std::size_t kFixedRowRoom = [] {
  std::size_t n = 1 + Piece::kCopied;
  for (const auto& c : kFileColumns) n += c.prefix.size + util::kJsonNumberRoom;
  return n;
}();

bool type_fits(Column kind, int type) {
  switch (kind) {
    case Column::Integer:
    case Column::Flag: return type == SQLITE_INTEGER;
    case Column::OptInteger: return type == SQLITE_NULL || type == SQLITE_INTEGER;
    case Column::OptReal: return type == SQLITE_NULL || type == SQLITE_FLOAT || type == SQLITE_INTEGER;
    case Column::Text: return type == SQLITE_TEXT;
    case Column::OptText:
    case Column::TagIds: return type == SQLITE_NULL || type == SQLITE_TEXT;
  }
  return false;
}

}  // namespace

Result<FileDto> map_file_row(const db::Statement& row) {
  FileDto f;
  int col = 0;
  for (const FileField& field : kFileFields) {
    TOLVY_TRY(std::visit([&](auto member) { return read_field(row, col, field, f.*member); }, field.member));
    ++col;
  }
  return f;
}

// Every column's type is checked first, in order, so a bad value fails with
// map_file_row's text (its reading gives the error) and writes nothing; then
// the row is laid out in room reserved for it at once.
Status write_file_row_json(const db::Statement& row, util::JsonBuffer& out) {
  sqlite3_stmt* st = row.raw();
  std::array<int, kFileColumns.size()> types{};
  std::array<std::string_view, kFileColumns.size()> texts{};
  std::size_t room = kFixedRowRoom;
  for (int col = 0; col < static_cast<int>(kFileColumns.size()); ++col) {
    const Column kind = kFileColumns[static_cast<std::size_t>(col)].kind;
    const int type = sqlite3_column_type(st, col);
    if (!type_fits(kind, type)) return map_file_row(row).take_error();
    types[static_cast<std::size_t>(col)] = type;
    if (type == SQLITE_TEXT) {
      const std::string_view text = row.text_view(col);
      texts[static_cast<std::size_t>(col)] = text;
      // A kept tag id is never longer than its piece of the text.
      room += kind == Column::TagIds ? text.size() + 2 : util::json_string_room(text.size());
    }
  }
  char* p = out.room(room);
  for (int col = 0; col < static_cast<int>(kFileColumns.size()); ++col) {
    const FileColumn& c = kFileColumns[static_cast<std::size_t>(col)];
    const int type = types[static_cast<std::size_t>(col)];
    p = c.prefix.put(p);
    if (type == SQLITE_NULL) {
      p = c.when_null.put(p);
      continue;
    }
    switch (c.kind) {
      case Column::Integer:
      case Column::OptInteger: p = util::write_json_i64(p, sqlite3_column_int64(st, col)); break;
      case Column::Flag: p = (sqlite3_column_int64(st, col) != 0 ? kTrue : kFalse).put(p); break;
      case Column::OptReal:
        p = util::write_json_f64(p, type == SQLITE_FLOAT ? sqlite3_column_double(st, col)
                                                         : static_cast<double>(sqlite3_column_int64(st, col)));
        break;
      case Column::Text:
      case Column::OptText: p = util::write_json_string(p, texts[static_cast<std::size_t>(col)]); break;
      case Column::TagIds: {
        *p++ = '[';
        bool first = true;
        for_each_tag_id(texts[static_cast<std::size_t>(col)], [&](std::int64_t id) {
          if (!first) *p++ = ',';
          first = false;
          p = util::write_json_i64(p, id);
        });
        *p++ = ']';
        break;
      }
    }
  }
  *p++ = '}';
  out.advance(p);
  return {};
}

std::vector<std::int64_t> parse_tag_ids(std::optional<std::string_view> text) {
  std::vector<std::int64_t> ids;
  if (text) for_each_tag_id(*text, [&](std::int64_t id) { ids.push_back(id); });
  return ids;
}

}  // namespace tolvy::catalogue
