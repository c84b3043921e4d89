// The source-folder registry: the rows of `folders`, which never nest. A
// folder picked inside a source is an area of that source; a folder picked
// above sources swallows them with their files. Every function uses the
// caller's connection: the caller holds the AppDb lock (or, for the merge at
// start-up, the connection before it is shared).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "records/folder.h"
#include "util/result.h"

namespace tolvy::folders {

inline constexpr const char* kAlreadyAdded = "This folder is already added";

struct FolderEntry {
  std::int64_t id = 0;
  std::string path;
};

// Every source folder, in no particular order; a failing row is an error.
Result<std::vector<FolderEntry>> load_folders(db::Connection& conn);

// Every source folder for the page, newest first.
Result<std::vector<FolderDto>> list_folders(db::Connection& conn);

// The stored path of one source folder; db::kNoRows (ErrorCode::NotFound)
// when there is none.
Result<std::string> folder_path(db::Connection& conn, std::int64_t folder_id);

// Registers the picked folder `picked` at time `now` in one transaction and
// says how it was taken; refuses a folder already added and a folder inside
// an excluded folder. Every refusal and error leaves the library unchanged.
Result<AddFolderResult> register_folder(db::Connection& conn, const std::string& picked, std::int64_t now);

// Moves the files of every other source inside `path` to `source_id` and
// removes those sources; returns their paths in byte order. Runs inside the
// caller's transaction and opens none.
Result<std::vector<std::string>> absorb_nested_folders(db::Connection& conn, std::int64_t source_id,
                                                       const std::string& path);

// Absorbs every source that lies inside another into its outermost source,
// in one transaction; returns how many were absorbed (0 without a
// transaction when none nests). Called once per start by the library open.
Result<std::uint64_t> merge_nested_folders(db::Connection& conn);

}  // namespace tolvy::folders
