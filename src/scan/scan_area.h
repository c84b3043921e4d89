// What one scan covers: a source folder (the root that relative paths are
// formed against) and the area walked inside it, which is the source folder
// itself or one of its sub-folders. A plain value, copied into scan threads;
// the lookups that make one use the caller's connection under the AppDb lock.
#pragma once

#include <cstdint>
#include <string>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::scan {

struct ScanArea {
  std::int64_t folder_id = 0;  // the `folders` row being scanned
  std::string root;            // folders.path as stored
  std::string area;            // the folder walked, exactly as given
};

// The path resolved by the file system (links followed), refused when it
// cannot be resolved or is not a directory; `label` names it in the texts
// ("source folder", "scan folder").
Result<std::string> check_is_folder(const std::string& path, const std::string& label);

// The whole source folder `folder_id`; an unknown id is db::kNoRows
// (ErrorCode::NotFound).
Result<ScanArea> source_area(db::Connection& conn, std::int64_t folder_id);

// `path` as an area of the source folder `folder_id`: refused when the folder
// is unknown, when the path holds a ".." component, is relative, is not a
// folder, or lies outside the source folder once both are resolved.
Result<ScanArea> rescan_area(db::Connection& conn, std::int64_t folder_id, const std::string& path);

}  // namespace tolvy::scan
