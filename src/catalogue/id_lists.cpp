/*
 * Looks the ids up slice by slice, gathers the hits of a slice in a set, then walks the slice
 * itself, so the answer follows the caller's order and not the database's.
 */
#include "catalogue/id_lists.h"

#include <algorithm>
#include <unordered_set>

namespace tolvy::catalogue {

Result<std::vector<std::int64_t>> existing_file_ids(db::Connection& conn, std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> present;
  present.reserve(ids.size());
  for (std::size_t start = 0; start < ids.size(); start += kIdBatchSize) {
    // The last slice may be shorter: 1,200 ids give 500, 500 and 200. The placeholder count
    // follows the slice, so each id pushed has its own placeholder.
    const auto slice = ids.subspan(start, std::min(kIdBatchSize, ids.size() - start));
    TOLVY_ASSIGN(auto st, conn.prepare("SELECT id FROM files WHERE id IN (" + db::placeholders(slice.size()) +
                                       ") AND is_missing = 0"));
    for (auto id : slice) st.push(id);
    std::unordered_set<std::int64_t> found;
    TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
      // A row whose id does not read as an integer counts as absent.
      if (auto id = row.get_i64(0); id.ok()) found.insert(id.value());
      return {};
    }));
    for (auto id : slice)
      if (found.contains(id)) present.push_back(id);
  }
  return present;
}

}  // namespace tolvy::catalogue
