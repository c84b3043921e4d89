// Which folder on disk a source folder was when it was added or last
// scanned: its device and inode, kept in the settings table under
// "source_identity:" followed by the stored path. A source reached through a
// link that is re-pointed afterwards is then judged by the folder its rows
// came from, not by the link's new target. Uses the caller's connection (the
// caller holds the AppDb lock).
#pragma once

#include <optional>
#include <string>

#include "db/sqlite.h"
#include "paths/held_path.h"
#include "util/result.h"

namespace tolvy::folders {

// Records what the stored source path `path` names on disk now (links
// followed). A path that cannot be resolved records nothing and is no error.
Status record_source_identity(db::Connection& conn, const std::string& path);

// The recorded identity of the source `path`; nullopt when none was
// recorded (a library from an older build) or it cannot be read.
std::optional<paths::FileIdentity> recorded_source_identity(db::Connection& conn, const std::string& path);

}  // namespace tolvy::folders
