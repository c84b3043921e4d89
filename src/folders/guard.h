// The deletion guard: every deletion on disk, and every removal of a folder
// from the library, passes here before it touches anything. The path must not
// be empty, a file-system root, or hold "." or ".." components, and must lie
// inside a library source folder. Uses the caller's connection, so the caller
// holds the AppDb lock (and its transaction, if any); changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "paths/held_path.h"
#include "paths/style.h"
#include "records/deletion.h"
#include "util/result.h"

namespace tolvy::folders {

// "Could not resolve the path '{path}': {system error}".
std::string resolve_path_error(std::string_view path, std::string_view system_error);

// True for a file-system root: only separators (and "." components) after
// an optional Windows prefix, or, in the Windows style, a bare drive "C:".
bool is_filesystem_root(std::string_view path, paths::PathStyle style = paths::kHostStyle);

// The path approved for deletion, or the refusal text. In library_only mode
// the path is compared as text with the source folders and returned as
// received; in the disk modes both sides are resolved through the file system
// and the canonical path (disk bytes) is returned, so the caller deletes
// exactly what was checked (note that it is the target of a final symbolic
// link). Stored paths reach the disk through paths::disk_from_stored; the
// refusal texts name the path as received.
Result<std::string> ensure_path_in_library(db::Connection& conn, const std::string& path, DeleteMode mode,
                                           paths::PathStyle style = paths::kHostStyle);

// A path approved for a disk step, with what the step must meet on its way.
struct ApprovedPath {
  std::string canonical;      // the file system's form of the path (disk bytes)
  std::string source;         // the stored path of the source folder holding it
  paths::WalkCheck source_at; // that source folder as it was checked: its depth and identity
};

// ensure_path_in_library in a disk mode (trash or permanent), keeping the
// source folder that admitted the path. A source folder is judged by the
// folder it was added or last scanned as: one whose link now leads elsewhere
// admits nothing.
Result<ApprovedPath> approve_disk_path(db::Connection& conn, const std::string& path, DeleteMode mode,
                                       paths::PathStyle style = paths::kHostStyle);

// The approved entry held by its parent folder: every folder from the root
// down is opened without following links, and the source folder on the way
// must still be the one checked. A folder swapped for a link since the check
// fails the walk ("Too many levels of symbolic links (os error 40)" and the
// like) instead of being followed.
Result<paths::HeldEntry> hold_approved(const ApprovedPath& approved);

}  // namespace tolvy::folders
