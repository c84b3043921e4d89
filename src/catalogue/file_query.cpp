#include "catalogue/file_query.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <sqlite3.h>

#include "catalogue/search.h"
#include "paths/range.h"
#include "util/json.h"

namespace tolvy::catalogue {
namespace {


// Sidebar words and their conditions; anything else lists present files.
constexpr std::string_view kSidebarMissing = "missing";
constexpr std::string_view kSidebarWithComments = "withComments";
constexpr std::string_view kSidebarFavorites = "favorites";
constexpr std::string_view kCategoryNone = "none";
constexpr std::string_view kTagModeAll = "all";
constexpr std::string_view kSortAscending = "asc";
constexpr std::string_view kDefaultOrder = "date_added DESC";
constexpr std::string_view kTieBreak = ", date_added DESC";

struct SortKey {
  std::string_view key;     // the page's word
  std::string_view column;  // the column it sorts by
  bool nulls_last;          // NULLs after every value in both directions
};

constexpr std::array<SortKey, 14> kSortKeys = {{
    {"name", "name", false},
    {"duration", "duration", true},
    {"bpm", "bpm", true},
    {"fileSize", "file_size", true},
    {"channels", "channels", true},
    {"bitDepth", "bit_depth", true},
    {"sampleRate", "sample_rate", true},
    {"peakAbs", "peak_abs", true},
    {"rmsTotal", "rms_total", true},
    {"dateAdded", "date_added", false},
    {"fileCreatedAt", "file_created_at", true},
    {"category", "category", false},
    {"isFavorite", "is_favorite", false},
    {"comment", "comment", false},
}};

bool is(const std::optional<std::string>& value, std::string_view word) { return value && *value == word; }

// The ids in first-occurrence order, each once.
std::vector<std::int64_t> distinct_ids(const std::vector<std::int64_t>& ids) {
  std::vector<std::int64_t> out;
  out.reserve(ids.size());
  std::unordered_set<std::int64_t> seen;
  seen.reserve(ids.size());
  for (auto id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

void add(SqlParts& parts, std::string condition) { parts.conditions.push_back(std::move(condition)); }

template <class T>
void add(SqlParts& parts, std::string condition, T value) {
  parts.conditions.push_back(std::move(condition));
  parts.params.emplace_back(std::move(value));
}

void add_tag_condition(SqlParts& parts, const FiltersDto& f) {
  if (!f.tag_ids || f.tag_ids->empty()) return;
  const std::vector<std::int64_t> ids = distinct_ids(*f.tag_ids);
  const std::string list = db::placeholders(ids.size());
  const bool all = is(f.tag_mode, kTagModeAll);
  // The files are found from the tag index instead of testing every row: the
  // same rows as a per-row count of links (all) or a per-row EXISTS (any).
  if (all) {
    add(parts, "files.id IN (SELECT ft.file_id FROM file_tags ft WHERE ft.tag_id IN (" + list +
                   ") GROUP BY ft.file_id HAVING COUNT(*) = ?)");
  } else {
    add(parts, "files.id IN (SELECT ft.file_id FROM file_tags ft WHERE ft.tag_id IN (" + list + "))");
  }
  for (auto id : ids) parts.params.emplace_back(id);
  if (all) parts.params.emplace_back(static_cast<std::int64_t>(ids.size()));
}

// Bytes reserved per row the table could hold. The reservation is only
// address space until written, so the answer grows in place instead of being
// copied into ever larger buffers; a row longer than this just grows it.
constexpr std::size_t kJsonBytesPerRow = 512;
constexpr std::size_t kMaxReservedJsonBytes = std::size_t{1} << 32;

// An upper bound of the rows any file list can hold (the largest id), in O(log n).
std::size_t most_rows(db::Connection& conn) {
  auto st = conn.prepare("SELECT max(id) FROM files");
  if (!st.ok()) return 0;
  const auto row = st->step();
  if (!row.ok() || !row.value()) return 0;
  const auto id = st->get_opt_i64(0);
  return id.ok() && id.value() && *id.value() > 0 ? static_cast<std::size_t>(*id.value()) : 0;
}

// How a column of kFileSelectList is read and written.
enum class Column : std::uint8_t {
  Integer,     // an integer
  Flag,        // an integer, written as true when not 0
  OptInteger,  // NULL or an integer
  OptReal,     // NULL, a real, or an integer read as a real
  Text,        // a text
  OptText,     // NULL (written as the column's own default) or a text
  TagIds,      // NULL or the comma-joined ids, written as a list
};

// A short piece of fixed JSON, padded so that it is copied with one
// fixed-size move; the writer then steps over its real length only.
struct Piece {
  static constexpr std::size_t kCopied = 24;
  char bytes[kCopied] = {};
  std::size_t size = 0;

  consteval Piece(std::string_view text) : size(text.size()) {  // NOLINT(implicit)
    if (text.size() > kCopied) throw "a piece longer than its copy";  // fails the build
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = text[i];
  }
  char* put(char* out) const {
    std::memcpy(out, bytes, kCopied);
    return out + size;
  }
};

struct FileColumn {
  Piece prefix;  // the JSON before the value: separator and key
  Column kind;
  Piece when_null = std::string_view("null");
};

// FileDto's keys and readings, in the order of the select list.
constexpr std::array<FileColumn, 20> kFileColumns = {{
    {std::string_view("{\"id\":"), Column::Integer},
    {std::string_view(",\"folderId\":"), Column::Integer},
    {std::string_view(",\"path\":"), Column::Text},
    {std::string_view(",\"name\":"), Column::Text},
    {std::string_view(",\"duration\":"), Column::OptReal},
    {std::string_view(",\"bpm\":"), Column::OptReal},
    {std::string_view(",\"bpmSource\":"), Column::OptText},
    {std::string_view(",\"fileSize\":"), Column::OptInteger},
    {std::string_view(",\"channels\":"), Column::OptInteger},
    {std::string_view(",\"bitDepth\":"), Column::OptInteger},
    {std::string_view(",\"sampleRate\":"), Column::OptInteger},
    {std::string_view(",\"peakAbs\":"), Column::OptReal},
    {std::string_view(",\"rmsTotal\":"), Column::OptReal},
    {std::string_view(",\"category\":"), Column::OptText, std::string_view("\"none\"")},
    {std::string_view(",\"isFavorite\":"), Column::Flag},
    {std::string_view(",\"comment\":"), Column::OptText, std::string_view("\"\"")},
    {std::string_view(",\"isMissing\":"), Column::Flag},
    {std::string_view(",\"dateAdded\":"), Column::Integer},
    {std::string_view(",\"fileCreatedAt\":"), Column::OptInteger},
    {std::string_view(",\"tags\":"), Column::TagIds, std::string_view("[]")},
}};

static_assert(Piece::kCopied <= util::kJsonNumberRoom, "a default fits the room of a number");

constexpr Piece kTrue = std::string_view("true");
constexpr Piece kFalse = std::string_view("false");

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

// The wrapper's conversion error for a column of the wrong type: the text
// map_file_row gives for it.
Error conversion_error(const db::Statement& row, Column kind, int col) {
  switch (kind) {
    case Column::Integer:
    case Column::Flag: return row.get_i64(col).take_error();
    case Column::OptInteger: return row.get_opt_i64(col).take_error();
    case Column::OptReal: return row.get_opt_f64(col).take_error();
    case Column::Text: return row.get_text(col).take_error();
    case Column::OptText:
    case Column::TagIds: return row.get_opt_text(col).take_error();
  }
  return err("unreadable column");
}

// Appends one row of kFileSelectList as the FileDto object map_file_row and
// write_json would give. Every column's type is checked first, in order, so a
// bad value fails with map_file_row's text and writes nothing; then the row is
// laid out in room reserved for it at once.
Status write_file_row(const db::Statement& row, util::JsonBuffer& out) {
  sqlite3_stmt* st = row.raw();
  std::array<int, kFileColumns.size()> types{};
  std::array<std::string_view, kFileColumns.size()> texts{};
  std::size_t room = kFixedRowRoom;
  for (int col = 0; col < static_cast<int>(kFileColumns.size()); ++col) {
    const Column kind = kFileColumns[static_cast<std::size_t>(col)].kind;
    const int type = sqlite3_column_type(st, col);
    if (!type_fits(kind, type)) return conversion_error(row, kind, col);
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

}  // namespace

SqlParts file_conditions(const FiltersDto& f) {
  SqlParts parts;
  add(parts, is(f.sidebar_filter, kSidebarMissing) ? "is_missing = 1" : "is_missing = 0");
  if (is(f.sidebar_filter, kSidebarWithComments)) add(parts, "comment != ''");
  if (is(f.sidebar_filter, kSidebarFavorites)) add(parts, "is_favorite = 1");
  if (f.folder_id) add(parts, "folder_id = ?", *f.folder_id);
  if (f.subdir_path) {
    paths::PathRange range = paths::subtree_range(*f.subdir_path);
    add(parts, "path >= ? AND path < ?", std::move(range.lo));
    parts.params.emplace_back(std::move(range.hi));
  }
  SearchClause search = build_search_clause(f.search);
  if (!search.empty()) {
    add(parts, std::move(search.sql));
    for (auto& p : search.params) parts.params.emplace_back(std::move(p));
  }
  if (f.duration_min) add(parts, "duration >= ?", *f.duration_min);
  if (f.duration_max) add(parts, "duration < ?", *f.duration_max);
  if (f.bpm_min) add(parts, "bpm >= ?", *f.bpm_min);
  if (f.bpm_max) add(parts, "bpm <= ?", *f.bpm_max);
  if (f.bpm_in && !f.bpm_in->empty()) {
    add(parts, "bpm IN (" + db::placeholders(f.bpm_in->size()) + ")");
    for (double b : *f.bpm_in) parts.params.emplace_back(b);
  }
  if (f.size_min) add(parts, "file_size >= ?", *f.size_min);
  if (f.size_max) add(parts, "file_size < ?", *f.size_max);
  if (f.sample_rate) add(parts, "sample_rate = ?", *f.sample_rate);
  if (f.bit_depth) add(parts, "bit_depth = ?", *f.bit_depth);
  if (f.channels) add(parts, "channels = ?", *f.channels);
  if (is(f.category, kCategoryNone)) {
    add(parts, "(category IS NULL OR category = 'none')");
  } else if (f.category && !f.category->empty()) {
    add(parts, "category = ?", *f.category);
  }
  add_tag_condition(parts, f);
  return parts;
}

std::string order_by_text(const std::optional<std::string>& sort_by, const std::optional<std::string>& sort_dir) {
  if (!sort_by) return std::string(kDefaultOrder);
  const std::string_view direction = is(sort_dir, kSortAscending) ? "ASC" : "DESC";
  for (const auto& key : kSortKeys) {
    if (key.key != *sort_by) continue;
    std::string out;
    if (key.nulls_last) {
      out.append("CASE WHEN ").append(key.column).append(" IS NULL THEN 1 ELSE 0 END, ");
    }
    out.append(key.column).append(" ").append(direction).append(kTieBreak);
    return out;
  }
  return std::string(kDefaultOrder);
}

FileQuery file_query_statement(const FiltersDto& filters) {
  SqlParts parts = file_conditions(filters);
  FileQuery q;
  q.sql.append("SELECT ").append(kFileSelectList).append(" FROM files WHERE ");
  q.sql.append(parts.joined()).append(" ORDER BY ").append(order_by_text(filters.sort_by, filters.sort_dir));
  q.params = std::move(parts.params);
  return q;
}

Result<std::vector<FileDto>> build_file_query(db::Connection& conn, const FiltersDto& filters) {
  const FileQuery q = file_query_statement(filters);
  TOLVY_ASSIGN(auto st, conn.prepare(q.sql));
  bind_in_order(st, q.params);
  std::vector<FileDto> files;
  for (;;) {
    TOLVY_ASSIGN(const bool row, st.step());
    if (!row) break;
    TOLVY_ASSIGN(auto file, map_file_row(st));
    files.push_back(std::move(file));
  }
  return files;
}

Result<util::JsonText> file_query_json(db::Connection& conn, const FiltersDto& filters) {
  const FileQuery q = file_query_statement(filters);
  TOLVY_ASSIGN(auto st, conn.prepare(q.sql));
  bind_in_order(st, q.params);
  util::JsonBuffer out(std::min(kMaxReservedJsonBytes, (most_rows(conn) + 1) * kJsonBytesPerRow));
  out.push_back('[');
  bool first = true;
  for (;;) {
    TOLVY_ASSIGN(const bool row, st.step());
    if (!row) break;
    if (!first) out.push_back(',');
    first = false;
    TOLVY_TRY(write_file_row(st, out));
  }
  out.push_back(']');
  return out.take();
}

}  // namespace tolvy::catalogue
