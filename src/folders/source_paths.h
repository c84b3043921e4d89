// Path tests of the source-folder registry: trimming a picked folder, whether
// one folder lies strictly inside another, and the short name a message
// shows for a folder. Comparisons are by bytes, as everywhere in the library.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "paths/style.h"
#include "util/result.h"

namespace tolvy::folders {

// The picked folder without trailing separators; a path of separators only
// keeps one (the root), and in the Windows style a drive keeps the separator
// after its colon. Refuses an empty path with "The path cannot be empty".
Result<std::string> trim_picked_folder(std::string_view path, paths::PathStyle style = paths::kHostStyle);

// True when `path` differs from `source` and lies in the source's range.
bool is_strictly_inside(std::string_view path, std::string_view source,
                        paths::PathStyle style = paths::kHostStyle);

// The last component of `path`, or the whole path when it has none (a root)
// or that component is not valid UTF-8.
std::string file_name_str(std::string_view path, paths::PathStyle style = paths::kHostStyle);

}  // namespace tolvy::folders
