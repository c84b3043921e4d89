#include "scan/reconcile.h"

#include "folders/exclusions.h"
#include "folders/missing_flags.h"
#include "paths/range.h"

namespace tolvy::scan {
namespace {

constexpr const char* kAreaRowsSql =
    "SELECT id, path, is_missing FROM files WHERE folder_id = ?1 AND path >= ?2 AND path < ?3";

}  // namespace

std::uint64_t count_paths_in_set(const PathSet& a, const PathSet& b) {
  std::uint64_t n = 0;
  for (const auto& p : a) n += b.count(p);
  return n;
}

Result<ReconcileCounts> reconcile_missing(db::Connection& conn, std::int64_t folder_id, std::string_view area,
                                          const PathSet& seen, const PathSet& missing_before,
                                          const std::vector<std::string>& excluded) {
  TOLVY_ASSIGN(const auto range, paths::scan_area_range(area));
  std::vector<std::int64_t> to_mark;
  std::vector<std::int64_t> to_restore;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kAreaRowsSql));
    st.bind(1, folder_id).bind(2, range.lo).bind(3, range.hi);
    TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
      TOLVY_ASSIGN(const std::int64_t id, row.get_i64(0));
      TOLVY_ASSIGN(const std::string path, row.get_text(1));
      TOLVY_ASSIGN(const std::int64_t is_missing, row.get_i64(2));
      if (folders::is_in_excluded_folder(path, excluded)) return {};
      const bool found = seen.count(path) != 0;
      if (found && is_missing != 0) {
        to_restore.push_back(id);
      } else if (!found && is_missing == 0) {
        to_mark.push_back(id);
      }
      return {};
    }));
  }
  if (!to_mark.empty() || !to_restore.empty()) {
    TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
    TOLVY_TRY(folders::set_missing_flags(conn, to_mark, 1));
    TOLVY_TRY(folders::set_missing_flags(conn, to_restore, 0));
    TOLVY_TRY(tx.commit());
  }
  return ReconcileCounts{to_mark.size(), count_paths_in_set(missing_before, seen)};
}

}  // namespace tolvy::scan
