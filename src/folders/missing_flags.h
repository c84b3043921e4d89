// Writing the missing flag of many file rows at once, shared by the folder
// tree and the scan's missing reconciliation. Uses the caller's connection,
// normally inside the caller's transaction, under the AppDb lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::folders {

// Most ids in one UPDATE statement.
inline constexpr std::size_t kMissingFlagChunk = 500;

// Sets is_missing to `flag` (1 missing, 0 present) on the rows with these
// ids, in chunks of kMissingFlagChunk; the first failing chunk returns the
// database's error text and stops. An empty list does nothing.
Status set_missing_flags(db::Connection& conn, const std::vector<std::int64_t>& ids, int flag);

}  // namespace tolvy::folders
