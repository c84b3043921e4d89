// Lists of file ids bound into "IN (...)" clauses: the slice size that keeps
// every statement far below the bound-parameter limit
// and the filter that keeps the ids naming present files. Uses the caller's
// connection: call it while holding the AppDb lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::catalogue {

// Most ids bound in one IN list by the commands that slice their lists.
inline constexpr std::size_t kIdBatchSize = 500;


// The given ids that name present files, in the given order (an id given
// twice is listed twice); refuses with the database's text when a statement
// cannot be prepared or run.
Result<std::vector<std::int64_t>> existing_file_ids(db::Connection& conn, std::span<const std::int64_t> ids);

}  // namespace tolvy::catalogue
