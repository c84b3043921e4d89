/*
 * Runs small edits to rows of the files table as prepared statements on the caller's connection.
 * The list edits share update_in_slices, which owns the transaction and needs a statement head
 * that stops inside an open IN list. The others run a single UPDATE, except the favourite toggle,
 * which reads the row before writing it. Ids or paths that match no row in an UPDATE change
 * nothing and still give success.
 */
#include "catalogue/file_edits.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "catalogue/id_lists.h"
#include "util/json.h"

namespace tolvy::catalogue {
namespace {

constexpr double kMinManualBpm = 20.0;
constexpr double kMaxManualBpm = 400.0;

constexpr const char* kTempoNotNumber = "Tempo must be a number";

// "Tempo must be between 20 and 400": the limits as the user reads them.
std::string tempo_range_error() {
  auto plain = [](double v) {
    std::string s = util::format_f64(v);
    // Only a trailing ".0" is cut, so 20.0 reads "20" while a limit with a real fraction would
    // keep it.
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
  };
  return "Tempo must be between " + plain(kMinManualBpm) + " and " + plain(kMaxManualBpm);
}

// One UPDATE per slice of ids inside one transaction, so that a failing
// slice leaves every file as it was. `head` is the statement up to its IN
// list; `first` is bound before the slice's ids.
template <class T>
Status update_in_slices(db::Connection& conn, std::string_view head, const T& first,
                        const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return {};
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  const std::span<const std::int64_t> all(ids);
  for (std::size_t start = 0; start < all.size(); start += kIdBatchSize) {
    // The last slice takes what is left: 2 * kIdBatchSize + 1 ids give two full slices and one of
    // a single id.
    const auto slice = all.subspan(start, std::min(kIdBatchSize, all.size() - start));
    std::string sql(head);
    // The bracket closes the one `head` left open. The text is rebuilt for each slice because the
    // number of placeholders follows its size.
    sql.append(db::placeholders(slice.size())).append(") AND is_missing = 0");
    TOLVY_ASSIGN(auto st, conn.prepare(sql));
    st.push(first);
    for (auto id : slice) st.push(id);
    TOLVY_TRY(st.run());
  }
  // Reached only when every slice ran; an earlier return leaves the transaction uncommitted.
  return tx.commit();
}

}  // namespace

Status set_favorites(db::Connection& conn, const std::vector<std::int64_t>& ids, bool is_favorite) {
  return update_in_slices(conn, "UPDATE files SET is_favorite = ? WHERE id IN (", std::int64_t{is_favorite ? 1 : 0},
                          ids);
}

// The read and the write are separate statements, so the answer holds only while the caller's lock
// keeps other edits out between them.
Result<bool> toggle_favorite(db::Connection& conn, std::int64_t id) {
  TOLVY_ASSIGN(auto read, conn.prepare("SELECT is_favorite, is_missing FROM files WHERE id = ?"));
  read.bind(1, id);
  struct Flags {
    std::int64_t favorite;
    std::int64_t missing;
  };
  TOLVY_ASSIGN(Flags flags, db::query_row(read, [](db::Statement& row) -> Result<Flags> {
                 TOLVY_ASSIGN(auto favorite, row.get_i64(0));
                 TOLVY_ASSIGN(auto missing, row.get_i64(1));
                 return Flags{favorite, missing};
               }));
  if (flags.missing != 0) return flags.favorite != 0;
  const bool now = flags.favorite == 0;
  // Needs no is_missing test of its own, as a missing row has already returned above.
  TOLVY_ASSIGN(auto write, conn.prepare("UPDATE files SET is_favorite = ? WHERE id = ?"));
  write.bind(1, now).bind(2, id);
  TOLVY_TRY(write.run());
  return now;
}

Status set_manual_bpm(db::Connection& conn, std::int64_t id, const std::optional<double>& bpm) {
  std::optional<double> stored;
  if (bpm) {
    // Must come before the range test: NaN compares false with both limits and would pass it.
    if (!std::isfinite(*bpm)) return err(kTempoNotNumber);
    // Tenths, halves away from zero: 120.25 -> 120.3, 19.95 -> 20.0.
    const double rounded = std::round(*bpm * 10.0) / 10.0;
    if (rounded < kMinManualBpm || rounded > kMaxManualBpm) return err(tempo_range_error());
    stored = rounded;
  }
  // ?1 is used twice, so one bound value sets both columns: 120.3 stores 'manual' beside it, and
  // NULL clears tempo and source together.
  TOLVY_ASSIGN(auto st, conn.prepare("UPDATE files SET bpm = ?1, bpm_source = CASE WHEN ?1 IS NULL THEN NULL "
                                     "ELSE 'manual' END WHERE id = ?2 AND is_missing = 0"));
  st.bind(1, stored).bind(2, id);
  TOLVY_TRY(st.run());
  return {};
}

Status update_comment(db::Connection& conn, std::int64_t id, const std::string& comment) {
  TOLVY_ASSIGN(auto st, conn.prepare("UPDATE files SET comment = ? WHERE id = ? AND is_missing = 0"));
  st.bind(1, comment).bind(2, id);
  TOLVY_TRY(st.run());
  return {};
}

// classified_by is cleared in the same statement, so its old value never stays beside the new
// category.
Status update_category(db::Connection& conn, std::int64_t id, const std::string& category) {
  TOLVY_ASSIGN(auto st,
               conn.prepare("UPDATE files SET category = ?, classified_by = NULL WHERE id = ? AND is_missing = 0"));
  st.bind(1, category).bind(2, id);
  TOLVY_TRY(st.run());
  return {};
}

Status update_categories(db::Connection& conn, const std::vector<std::int64_t>& ids, const std::string& category) {
  return update_in_slices(conn, "UPDATE files SET category = ?, classified_by = NULL WHERE id IN (", category, ids);
}

// Rows already at the wanted flag are not rewritten. With `exists` false, ?2 is 1 and only a row
// at 0 changes; with true, a missing row returns to 0.
Status set_missing_by_path(db::Connection& conn, const std::string& path, bool exists) {
  TOLVY_ASSIGN(auto st, conn.prepare("UPDATE files SET is_missing = ?2 WHERE path = ?1 AND is_missing != ?2"));
  st.bind(1, path).bind(2, std::int64_t{exists ? 0 : 1});
  TOLVY_TRY(st.run());
  return {};
}

}  // namespace tolvy::catalogue
