// The path a file's name analysis reads: the file's path relative to its
// source folder, compared component by component, so that a scan of a
// sub-folder classifies exactly as a scan of the whole source. Pure, safe
// from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvy::scan {

// `path` without the leading components of `root` ("a/b.wav"), or its last
// component when it does not lie under `root`, or "" when it has none.
std::string path_below_root(std::string_view path, std::string_view root);

// The last component of `path`, or "" when it has none (a root).
std::string_view file_name_of(std::string_view path);

}  // namespace tolvy::scan
