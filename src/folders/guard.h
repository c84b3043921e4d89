// The deletion guard: every deletion on disk, and every removal of a folder
// from the library, passes here before it touches anything. The path must not
// be empty, a file-system root, or hold "." or ".." components, and must lie
// inside a library source folder. Uses the caller's connection, so the caller
// holds the AppDb lock (and its transaction, if any); changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "db/sqlite.h"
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
// and the canonical path is returned, so the caller deletes exactly what was
// checked (note that it is the target of a final symbolic link).
Result<std::string> ensure_path_in_library(db::Connection& conn, const std::string& path, DeleteMode mode,
                                           paths::PathStyle style = paths::kHostStyle);

}  // namespace tolvy::folders
