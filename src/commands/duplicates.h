// Finding groups of identical copies.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include "app/state.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::commands {

// Every present file that has an exact copy, grouped and ordered.
Result<DuplicateList> get_duplicates(AppDb& db);

}  // namespace tolvy::commands
