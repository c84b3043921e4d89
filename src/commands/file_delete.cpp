/*
 * Both deletions hold the lock in a local guard until the catalogue answers; if it cannot be
 * taken, its error returns before any row is touched.
 */
#include "commands/file_delete.h"

#include "catalogue/file_delete.h"

namespace tolvy::commands {

Result<DeleteSummary> delete_files(const std::vector<std::int64_t>& ids, DeleteMode mode, App& app, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::delete_file_rows(guard.conn(), ids, mode, app.platform);
}

Result<std::uint64_t> delete_missing_files(AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::delete_missing_rows(guard.conn());
}

}  // namespace tolvy::commands
