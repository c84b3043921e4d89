#include "catalogue/file_row.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <utility>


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

constexpr bool type_fits(Column kind, int type) {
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

// The row's columns as sqlite3_value objects: one library call per column
// instead of a type query and a read each. They are unprotected values,
// which is safe here: the caller holds the library lock and the connection
// is never used by two threads at once.
using RowValues = std::array<sqlite3_value*, kFileColumns.size()>;

// Writes column I's value (not NULL, of a type that fits) at `p`. The kind
// is known when compiling, so each column is a straight run of code.
template <std::size_t I>
char* write_value(char* p, sqlite3_value* v, int type, std::string_view text) {
  constexpr Column kind = kFileColumns[I].kind;
  if constexpr (kind == Column::Integer || kind == Column::OptInteger) {
    return util::write_json_i64(p, sqlite3_value_int64(v));
  } else if constexpr (kind == Column::Flag) {
    return (sqlite3_value_int64(v) != 0 ? kTrue : kFalse).put(p);
  } else if constexpr (kind == Column::OptReal) {
    return util::write_json_f64(
        p, type == SQLITE_FLOAT ? sqlite3_value_double(v) : static_cast<double>(sqlite3_value_int64(v)));
  } else if constexpr (kind == Column::Text || kind == Column::OptText) {
    return util::write_json_string(p, text);
  } else {
    *p++ = '[';
    bool first = true;
    for_each_tag_id(text, [&](std::int64_t id) {
      if (!first) *p++ = ',';
      first = false;
      p = util::write_json_i64(p, id);
    });
    *p++ = ']';
    return p;
  }
}

// Every column's type is checked first, in order, so a bad value fails with
// map_file_row's text (its reading gives the error) and writes nothing; then
// the row is laid out in room reserved for it at once.
template <std::size_t... I>
Status write_row(const db::Statement& row, JsonBuffer& out, std::index_sequence<I...>) {
  sqlite3_stmt* st = row.raw();
  const RowValues values = {sqlite3_column_value(st, static_cast<int>(I))...};
  const std::array<int, sizeof...(I)> types = {sqlite3_value_type(values[I])...};
  if (!(type_fits(kFileColumns[I].kind, types[I]) && ...)) return map_file_row(row).take_error();
  std::array<std::string_view, sizeof...(I)> texts{};
  std::size_t room = kFixedRowRoom;
  auto read_text = [&]<std::size_t C>(std::integral_constant<std::size_t, C>) {
    constexpr Column kind = kFileColumns[C].kind;
    if constexpr (kind == Column::Text || kind == Column::OptText || kind == Column::TagIds) {
      if (types[C] != SQLITE_TEXT) return;
      // The text first, then its length, as SQLite asks.
      const auto* chars = reinterpret_cast<const char*>(sqlite3_value_text(values[C]));
      texts[C] = chars ? std::string_view(chars, static_cast<std::size_t>(sqlite3_value_bytes(values[C])))
                       : std::string_view();
      // A kept tag id is never longer than its piece of the text.
      room += kind == Column::TagIds ? texts[C].size() + 2 : util::json_string_room(texts[C].size());
    }
  };
  (read_text(std::integral_constant<std::size_t, I>{}), ...);
  char* p = out.room(room);
  auto write_column = [&]<std::size_t C>(std::integral_constant<std::size_t, C>) {
    p = kFileColumns[C].prefix.put(p);
    p = types[C] == SQLITE_NULL ? kFileColumns[C].when_null.put(p) : write_value<C>(p, values[C], types[C], texts[C]);
  };
  (write_column(std::integral_constant<std::size_t, I>{}), ...);
  *p++ = '}';
  out.advance(p);
  return {};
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

Status write_file_row_json(const db::Statement& row, JsonBuffer& out) {
  return write_row(row, out, std::make_index_sequence<kFileColumns.size()>{});
}

std::vector<std::int64_t> parse_tag_ids(std::optional<std::string_view> text) {
  std::vector<std::int64_t> ids;
  if (text) for_each_tag_id(*text, [&](std::int64_t id) { ids.push_back(id); });
  return ids;
}

}  // namespace tolvy::catalogue
