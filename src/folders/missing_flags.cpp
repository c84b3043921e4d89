/*
 * Splits the ids into slices of at most 500 and runs one UPDATE for each, so the number of bound
 * values per statement stays bounded.
 */
#include "folders/missing_flags.h"

#include <algorithm>
#include <string>

namespace tolvy::folders {

Status set_missing_flags(db::Connection& conn, const std::vector<std::int64_t>& ids, int flag) {
  for (std::size_t start = 0; start < ids.size(); start += kMissingFlagChunk) {
    // The last slice takes what is left: 1200 ids run as 500, 500 and 200.
    const std::size_t count = std::min(kMissingFlagChunk, ids.size() - start);
    std::string sql = "UPDATE files SET is_missing = ? WHERE id IN (";
    sql += db::placeholders(count) + ")";
    TOLVY_ASSIGN(auto st, conn.prepare(sql));
    st.push(static_cast<std::int64_t>(flag));
    for (std::size_t i = 0; i < count; ++i) st.push(ids[start + i]);
    TOLVY_TRY(st.run());
  }
  return {};
}

}  // namespace tolvy::folders
