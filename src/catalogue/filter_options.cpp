#include "catalogue/filter_options.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/brackets.h"
#include "catalogue/filter_scope.h"

namespace tolvy::catalogue {
namespace {


constexpr std::string_view kNoCategory = "none";
// The scope pass, its WHERE text appended, and its columns.
constexpr std::string_view kScopePassSql =
    "SELECT id, category, sample_rate, bit_depth, channels, bpm, duration, file_size FROM files WHERE ";
enum ScopeColumn : int { kId = 0, kCategory, kSampleRate, kBitDepth, kChannels, kBpm, kDuration, kFileSize };

// Inserts `value` into the ascending, duplicate-free `sorted`.
template <class T, class V>
void insert_distinct(std::vector<T>& sorted, const V& value) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), value);
  if (it == sorted.end() || *it != value) sorted.insert(it, T(value));
}

void add_integer(std::vector<std::int64_t>& out, const db::Statement& row, int col) {
  if (row.column_type(col) == SQLITE_INTEGER) insert_distinct(out, sqlite3_column_int64(row.raw(), col));
}

// The tags carried by the files whose ids are in `ids` (ascending), with their
// number of files: most used first, then by name in byte order. Links and
// tags whose values could never join are passed over.
Result<std::vector<TagCount>> count_tags(db::Connection& conn, const std::vector<std::int64_t>& ids) {
  std::vector<TagCount> tags;
  if (ids.empty()) return tags;
  std::unordered_map<std::int64_t, std::int64_t> per_tag;
  {
    TOLVY_ASSIGN(auto st, conn.prepare("SELECT file_id, tag_id FROM file_tags"));
    TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
      if (row.column_type(0) != SQLITE_INTEGER || row.column_type(1) != SQLITE_INTEGER) return {};
      if (!std::binary_search(ids.begin(), ids.end(), sqlite3_column_int64(row.raw(), 0))) return {};
      ++per_tag[sqlite3_column_int64(row.raw(), 1)];
      return {};
    }));
  }
  if (per_tag.empty()) return tags;
  TOLVY_ASSIGN(auto st, conn.prepare("SELECT id, name FROM tags"));
  TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
    if (row.column_type(0) != SQLITE_INTEGER || row.column_type(1) != SQLITE_TEXT) return {};
    const auto found = per_tag.find(sqlite3_column_int64(row.raw(), 0));
    if (found == per_tag.end()) return {};
    tags.push_back(TagCount{found->first, std::string(row.text_view(1)), found->second});
    return {};
  }));
  std::sort(tags.begin(), tags.end(), [](const TagCount& a, const TagCount& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  return tags;
}

}  // namespace

// One pass over the scope gathers every facet; the tag counts then come from
// one pass over the links. Each value is kept or passed over exactly as the
// per-facet statements (DISTINCT lists read as integers, floats or texts;
// bracket sums) would: a stored value of another type is left out of a list.
Result<FilterOptions> query_filter_options(db::Connection& conn, const std::optional<std::int64_t>& folder_id,
                                           const std::optional<std::string>& subdir_path,
                                           const std::optional<std::string>& search,
                                           const std::optional<std::string>& sidebar_filter) {
  const SqlParts scope = filter_scope(folder_id, subdir_path, search, sidebar_filter);
  TOLVY_ASSIGN(auto st, conn.prepare(std::string(kScopePassSql) + scope.joined()));
  bind_in_order(st, scope.params);
  FilterOptions o;
  std::vector<std::int64_t> ids;
  TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
    if (row.column_type(kId) == SQLITE_INTEGER) ids.push_back(sqlite3_column_int64(row.raw(), kId));
    switch (row.column_type(kCategory)) {
      case SQLITE_NULL: insert_distinct(o.categories, kNoCategory); break;
      case SQLITE_TEXT: {
        const std::string_view category = row.text_view(kCategory);
        insert_distinct(o.categories, category.empty() ? kNoCategory : category);
        break;
      }
      default: break;
    }
    add_integer(o.sample_rates, row, kSampleRate);
    add_integer(o.bit_depths, row, kBitDepth);
    add_integer(o.channels, row, kChannels);
    const int bpm_type = row.column_type(kBpm);
    if (bpm_type == SQLITE_INTEGER || bpm_type == SQLITE_FLOAT) {
      insert_distinct(o.bpm_values, sqlite3_column_double(row.raw(), kBpm));
    }
    if (const auto b = duration_bracket(row, kDuration)) ++o.duration_counts[*b];
    if (const auto b = size_bracket(row, kFileSize)) ++o.size_counts[*b];
    return {};
  }));
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  TOLVY_ASSIGN(o.tags, count_tags(conn, ids));
  return o;
}

}  // namespace tolvy::catalogue
