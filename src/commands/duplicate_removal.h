// Removing chosen copies, optionally moving their markup to the survivors.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include <vector>

#include "app/state.h"
#include "records/deletion.h"
#include "util/result.h"

namespace tolvy::commands {

// Deletes each group's deleteIds as delete_files does; refuses the mode permanent.
Result<DeleteSummary> delete_duplicates(const std::vector<DuplicateDeleteGroup>& groups, DeleteMode mode,
                                        bool transfer_markup, App& app, AppDb& db);

}  // namespace tolvy::commands
