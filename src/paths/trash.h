// The freedesktop Trash, reached relative to a folder descriptor: the entry
// is moved with renameat from its parent's descriptor, so a folder on its way
// swapped for a link meanwhile cannot redirect the move. The trash folder is
// the home Trash ($XDG_DATA_HOME/Trash) when it lies on the entry's device,
// else $topdir/.Trash/$uid (sticky, not a link) or $topdir/.Trash-$uid. Never
// deletes instead, never copies across devices. Safe from any thread.
#pragma once

#include <string>

#include "paths/held_path.h"
#include "util/result.h"

namespace tolvy::paths {

// Moves the entry `name` of the folder `parent` to the Trash, recording
// `original` (its absolute path) in the .trashinfo file, only when that
// entry is `expected` (checked before, and on what arrived in the Trash:
// anything else is moved back and refused). Errors read
// "Unable to find or create trash directory for {original}" or
// "Unable to trash file {original}: {system error or kEntryChanged}".
Status trash_entry_at(int parent, const std::string& name, const std::string& original, FileIdentity expected);

}  // namespace tolvy::paths
