// Trimming of folder paths that commands take for exclusion or deletion.
// Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "paths/style.h"
#include "util/result.h"

namespace tolvy::paths {

inline constexpr const char* kEmptyPath = "The path cannot be empty";

// The path without any trailing separator; refuses with kEmptyPath when
// nothing is left (an empty path or separators only, the Posix root included).
Result<std::string> trim_folder_path(std::string_view path, PathStyle style = kHostStyle);

}  // namespace tolvy::paths
