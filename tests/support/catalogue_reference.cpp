/*
 * Computes the filter options with one SQL statement per facet, all limited by the same scope
 * condition. The condition is built once, spliced into each statement's text, and its parameters
 * are bound afresh each time. List facets go through collect, which gathers one value per row, and
 * band counts go through read_counts, which reads a single row of sums. The first statement that
 * fails ends the whole computation with its error.
 */
#include "support/catalogue_reference.h"

#include <array>
#include <string_view>

#include "catalogue/filter_scope.h"

namespace tolvy::test {
namespace {

using catalogue::SqlParts;

// The column name goes into the text as it is, so it must be a plain column name. The brackets
// keep an OR inside `where` from slipping past the NOT NULL test.
std::string distinct_values_sql(std::string_view column, const std::string& where) {
  std::string sql = "SELECT DISTINCT ";
  sql.append(column).append(" FROM files WHERE ").append(column).append(" IS NOT NULL AND (").append(where);
  sql.append(") ORDER BY ").append(column);
  return sql;
}

// Parameters are matched by order alone. That works because each statement contains the scope
// condition once and has no placeholders of its own.
Result<db::Statement> prepare_bound(db::Connection& conn, const std::string& sql, const SqlParts& scope) {
  TOLVY_ASSIGN(auto st, conn.prepare(sql));
  catalogue::bind_in_order(st, scope.params);
  return st;
}

// Every row's value that reads as the wanted type; other rows are passed over.
template <class T, class Read>
Status collect(db::Connection& conn, const std::string& sql, const SqlParts& scope, std::vector<T>& out, Read read) {
  TOLVY_ASSIGN(auto st, prepare_bound(conn, sql, scope));
  for (;;) {
    TOLVY_ASSIGN(const bool row, st.step());
    if (!row) return {};
    auto value = read(st);
    if (value.ok()) out.push_back(std::move(value).value());
  }
}

// N comes from the output array and must equal the number of sums selected, in the same order as
// the bands.
template <std::size_t N>
Status read_counts(db::Connection& conn, const std::string& sql, const SqlParts& scope,
                   std::array<std::int64_t, N>& out) {
  TOLVY_ASSIGN(auto st, prepare_bound(conn, sql, scope));
  return db::query_row(st, [&](db::Statement& s) -> Status {
    for (std::size_t i = 0; i < N; ++i) {
      TOLVY_ASSIGN(out[i], s.get_i64(static_cast<int>(i)));
    }
    return {};
  });
}

}  // namespace

Result<FilterOptions> reference_filter_options(db::Connection& conn, const std::optional<std::int64_t>& folder_id,
                                               const std::optional<std::string>& subdir_path,
                                               const std::optional<std::string>& search,
                                               const std::optional<std::string>& sidebar_filter) {
  const SqlParts scope = catalogue::filter_scope(folder_id, subdir_path, search, sidebar_filter);
  const std::string where = scope.joined();
  FilterOptions o;
  // NULL and '' are turned into 'none' before DISTINCT applies, so together with rows that store
  // 'none' they give one entry.
  TOLVY_TRY(collect(conn,
                    "SELECT DISTINCT CASE WHEN category IS NULL OR category = '' THEN 'none' ELSE category END AS c "
                    "FROM files WHERE (" +
                        where + ") ORDER BY c",
                    scope, o.categories, [](db::Statement& s) { return s.get_text(0); }));
  auto ints = [](db::Statement& s) { return s.get_i64(0); };
  TOLVY_TRY(collect(conn, distinct_values_sql("sample_rate", where), scope, o.sample_rates, ints));
  TOLVY_TRY(collect(conn, distinct_values_sql("bit_depth", where), scope, o.bit_depths, ints));
  TOLVY_TRY(collect(conn, distinct_values_sql("channels", where), scope, o.channels, ints));
  TOLVY_TRY(collect(conn, distinct_values_sql("bpm", where), scope, o.bpm_values,
                    [](db::Statement& s) { return s.get_f64(0); }));
  // Each band includes its lower bound and excludes its upper one: 1.0 s counts in the second
  // band, 10.0 s in the fourth. A NULL duration fails every comparison and counts nowhere. SUM
  // over no rows is NULL, which COALESCE turns into 0.
  TOLVY_TRY(read_counts(conn,
                        "SELECT COALESCE(SUM(CASE WHEN duration < 1.0 THEN 1 ELSE 0 END), 0), "
                        "COALESCE(SUM(CASE WHEN duration >= 1.0 AND duration < 3.0 THEN 1 ELSE 0 END), 0), "
                        "COALESCE(SUM(CASE WHEN duration >= 3.0 AND duration < 10.0 THEN 1 ELSE 0 END), 0), "
                        "COALESCE(SUM(CASE WHEN duration >= 10.0 AND duration < 30.0 THEN 1 ELSE 0 END), 0), "
                        "COALESCE(SUM(CASE WHEN duration >= 30.0 THEN 1 ELSE 0 END), 0) FROM files WHERE " + where,
                        scope, o.duration_counts));
  // Same scheme as the durations: 102399 bytes falls in the first band and 102400 in the second.
  TOLVY_TRY(read_counts(conn,
                        "SELECT COALESCE(SUM(CASE WHEN file_size < 102400 THEN 1 ELSE 0 END), 0), "
                        "COALESCE(SUM(CASE WHEN file_size >= 102400 AND file_size < 1048576 THEN 1 ELSE 0 END), 0), "
                        "COALESCE(SUM(CASE WHEN file_size >= 1048576 AND file_size < 10485760 THEN 1 ELSE 0 END), 0), "
                        "COALESCE(SUM(CASE WHEN file_size >= 10485760 THEN 1 ELSE 0 END), 0) FROM files WHERE " + where,
                        scope, o.size_counts));
  // The scope is applied in a subselect, before the join, so its column names can't clash with
  // those of tags. The inner joins leave out tags with no file in scope, and equal counts are
  // ordered by name.
  TOLVY_TRY(collect(conn,
                    "SELECT t.id, t.name, COUNT(*) FROM (SELECT id FROM files WHERE " + where +
                        ") AS f JOIN file_tags ft ON ft.file_id = f.id JOIN tags t ON t.id = ft.tag_id "
                        "GROUP BY t.id, t.name ORDER BY COUNT(*) DESC, t.name",
                    scope, o.tags, [](db::Statement& s) -> Result<TagCount> {
                      // If one of the three columns doesn't read as its type, collect drops the
                      // whole row.
                      TagCount t;
                      TOLVY_ASSIGN(t.id, s.get_i64(0));
                      TOLVY_ASSIGN(t.name, s.get_text(1));
                      TOLVY_ASSIGN(t.count, s.get_i64(2));
                      return t;
                    }));
  return o;
}

}  // namespace tolvy::test
