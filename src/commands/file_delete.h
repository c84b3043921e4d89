// Deleting files: chosen ones, and every one marked missing.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "app/state.h"
#include "records/deletion.h"
#include "util/result.h"

namespace tolvy::commands {

// Deletes the files row by row (the Trash is reached through app's platform).
Result<DeleteSummary> delete_files(const std::vector<std::int64_t>& ids, DeleteMode mode, App& app, AppDb& db);
// Number of rows marked missing that were removed.
Result<std::uint64_t> delete_missing_files(AppDb& db);

}  // namespace tolvy::commands
