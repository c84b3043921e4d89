// The refusals every path from outside meets before the library stores it or
// anything on disk is done through it: a relative path would be resolved
// against whatever folder the process happens to run in, and a NUL byte would
// cut the path short on its way to the system. Pure except check_picked_folder,
// which reads the disk; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "paths/style.h"
#include "util/result.h"

namespace tolvy::paths {

// "The path must be absolute: {path}".
std::string not_absolute_text(std::string_view path);
// "The path must not contain '.' or '..' components: {path}".
std::string dot_component_text(std::string_view path);

// True for an absolute path: a leading separator; in the Windows style a
// drive with its separator or a share.
bool is_absolute_path(std::string_view path, PathStyle style = kHostStyle);

// True when a component of `path` is "." or "..".
bool has_dot_component(std::string_view path, PathStyle style = kHostStyle);

// Refuses a path holding a NUL byte or one that is not absolute (a leading
// separator; in the Windows style a drive with its separator or a share).
Status check_absolute_path(std::string_view path, PathStyle style = kHostStyle);

// check_absolute_path, and no "." or ".." component: the text stored is the
// folder meant, with nothing left for the file system to reinterpret.
Status check_stored_path(std::string_view path, PathStyle style = kHostStyle);

// An answer of a folder picker: check_stored_path, and an existing folder
// (links followed).
Status check_picked_folder(std::string_view path);

}  // namespace tolvy::paths
