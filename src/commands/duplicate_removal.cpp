/*
 * Keeps the database lock in a local guard until the catalogue call returns, so no other lock
 * holder runs between its steps.
 */
#include "commands/duplicate_removal.h"

#include "catalogue/duplicate_removal.h"

namespace tolvy::commands {

Result<DeleteSummary> delete_duplicates(const std::vector<DuplicateDeleteGroup>& groups, DeleteMode mode,
                                        bool transfer_markup, App& app, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::delete_duplicates(guard.conn(), groups, mode, transfer_markup, app.platform);
}

}  // namespace tolvy::commands
