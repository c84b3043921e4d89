/*
 * Turns a filter into one SELECT over the files table and runs it, giving either records or JSON
 * text. Conditions start from filter_scope and grow by the filter's own, each adding its values as
 * its placeholders are added. The sort text is then put behind them. Both runners take their
 * statement from file_query_statement, so they select the same rows in the same order. Values are
 * matched to placeholders by position, so the order of conditions and the order of values must
 * change together.
 */
#include "catalogue/file_query.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "catalogue/answer_buffer.h"
#include "catalogue/filter_scope.h"

namespace tolvy::catalogue {
namespace {

constexpr std::string_view kCategoryNone = "none";
constexpr std::string_view kTagModeAll = "all";
constexpr std::string_view kSortAscending = "asc";
constexpr std::string_view kDefaultOrder = "date_added DESC";
// Starts with a comma because it follows a sort term. After a sort by date_added itself it has no
// effect, since tied rows have equal dates.
constexpr std::string_view kTieBreak = ", date_added DESC";

// `column` is pasted into the SQL, so it must be a fixed text from the table below; the page's
// word is only compared with `key`.
struct SortKey {
  std::string_view key;     // the page's word
  std::string_view column;  // the column it sorts by
  bool nulls_last;          // NULLs after every value in both directions
};

// Keep the size equal to the number of entries: a larger one compiles but leaves blank entries,
// whose empty key would match an empty sort word and give broken SQL.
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

// An absent value equals no word; the comparison is exact, case included.
bool is(const std::optional<std::string>& value, std::string_view word) { return value && *value == word; }

// The ids in first-occurrence order, each once.
std::vector<std::int64_t> distinct_ids(const std::vector<std::int64_t>& ids) {
  std::vector<std::int64_t> out;
  out.reserve(ids.size());
  std::unordered_set<std::int64_t> seen;
  seen.reserve(ids.size());
  for (auto id : ids) {
    // insert tells whether the id was new: 5, 3, 5 gives 5, 3.
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// For a condition without placeholders, or one whose values the caller appends itself right
// afterwards.
void add(SqlParts& parts, std::string condition) { parts.conditions.push_back(std::move(condition)); }

template <class T>
void add(SqlParts& parts, std::string condition, T value) {
  parts.conditions.push_back(std::move(condition));
  parts.params.emplace_back(std::move(value));
}

void add_tag_condition(SqlParts& parts, const FiltersDto& f) {
  if (!f.tag_ids || f.tag_ids->empty()) return;
  // Repeats would break the "all" count: tags 4, 4, 7 would ask for three links where a file
  // linked once to each has two.
  const std::vector<std::int64_t> ids = distinct_ids(*f.tag_ids);
  const std::string list = db::placeholders(ids.size());
  // Any other mode, or none, means that one matching tag is enough.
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
  // The count goes last because its placeholder stands after the id list.
  if (all) parts.params.emplace_back(static_cast<std::int64_t>(ids.size()));
}

// Bytes reserved per row the table could hold. The reservation is only
// address space until written, so the answer grows in place instead of being
// copied into ever larger buffers; a row longer than this just grows it.
constexpr std::size_t kJsonBytesPerRow = 512;
// At 512 bytes a row the cap is reached at 8388608 rows.
constexpr std::size_t kMaxReservedJsonBytes = std::size_t{1} << 32;

// An upper bound of the rows any file list can hold (the largest id), in O(log n).
std::size_t most_rows(db::Connection& conn) {
  // The result only sizes a buffer, so each failure gives 0 and the real query reports its own
  // error. On an empty table max(id) is a single NULL row, hence the optional read. Gaps left by
  // deleted ids only make the bound larger.
  auto st = conn.prepare("SELECT max(id) FROM files");
  if (!st.ok()) return 0;
  const auto row = st->step();
  if (!row.ok() || !row.value()) return 0;
  const auto id = st->get_opt_i64(0);
  return id.ok() && id.value() && *id.value() > 0 ? static_cast<std::size_t>(*id.value()) : 0;
}

}  // namespace

SqlParts file_conditions(const FiltersDto& f) {
  SqlParts parts = filter_scope(f.folder_id, f.subdir_path, f.search, f.sidebar_filter);
  // Duration and size leave out their upper limit, so ranges 1 to 2 and 2 to 3 never share a file;
  // tempo includes both ends. A NULL column fails these comparisons, so a file without the value
  // drops out once a limit is set.
  if (f.duration_min) add(parts, "duration >= ?", *f.duration_min);
  if (f.duration_max) add(parts, "duration < ?", *f.duration_max);
  if (f.bpm_min) add(parts, "bpm >= ?", *f.bpm_min);
  if (f.bpm_max) add(parts, "bpm <= ?", *f.bpm_max);
  // An empty list sets no condition instead of selecting nothing.
  if (f.bpm_in && !f.bpm_in->empty()) {
    add(parts, "bpm IN (" + db::placeholders(f.bpm_in->size()) + ")");
    for (double b : *f.bpm_in) parts.params.emplace_back(b);
  }
  if (f.size_min) add(parts, "file_size >= ?", *f.size_min);
  if (f.size_max) add(parts, "file_size < ?", *f.size_max);
  if (f.sample_rate) add(parts, "sample_rate = ?", *f.sample_rate);
  if (f.bit_depth) add(parts, "bit_depth = ?", *f.bit_depth);
  if (f.channels) add(parts, "channels = ?", *f.channels);
  // NULL needs its own test, because `=` is never true for it.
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
  // Only "asc" sorts upwards; an absent or unknown direction sorts downwards.
  const std::string_view direction = is(sort_dir, kSortAscending) ? "ASC" : "DESC";
  for (const auto& key : kSortKeys) {
    if (key.key != *sort_by) continue;
    std::string out;
    if (key.nulls_last) {
      // This leading term always sorts ascending, whatever the direction, which keeps NULLs (1)
      // behind values (0). Sorting bpm upwards gives "CASE WHEN bpm IS NULL THEN 1 ELSE 0 END, bpm
      // ASC, date_added DESC".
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
    // The first unreadable row ends the call with its error, and the records gathered so far are
    // dropped.
    TOLVY_ASSIGN(auto file, map_file_row(st));
    files.push_back(std::move(file));
  }
  return files;
}

Result<JsonText> file_query_json(db::Connection& conn, const FiltersDto& filters) {
  const FileQuery q = file_query_statement(filters);
  TOLVY_ASSIGN(auto st, conn.prepare(q.sql));
  bind_in_order(st, q.params);
  // The extra row keeps the reservation above zero for an empty table: a largest id of 0 reserves
  // 512 bytes, one of 999 reserves 512000.
  JsonBuffer out(std::min(kMaxReservedJsonBytes, (most_rows(conn) + 1) * kJsonBytesPerRow));
  out.push_back('[');
  bool first = true;
  for (;;) {
    TOLVY_ASSIGN(const bool row, st.step());
    if (!row) break;
    // The comma goes before every row but the first, so no rows give "[]" and none trails.
    if (!first) out.push_back(',');
    first = false;
    TOLVY_TRY(write_file_row_json(st, out));
  }
  out.push_back(']');
  return out.take();
}

}  // namespace tolvy::catalogue
