// What one scan covers: a source folder (the root that relative paths are
// formed against) and the area walked inside it, which is the source folder
// itself or one of its sub-folders. A plain value, copied into scan threads.
#pragma once

#include <cstdint>
#include <string>

namespace tolvy::scan {

struct ScanArea {
  std::int64_t folder_id = 0;  // the `folders` row being scanned
  std::string root;            // folders.path as stored
  std::string area;            // the folder walked, exactly as given
};

}  // namespace tolvy::scan
