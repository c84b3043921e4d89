// The per-file deleter that delete_files and delete_duplicates share: row
// only, to the Trash, or from disk, counting each file as deleted, found
// missing or failed. Uses the caller's connection: call it while holding the
// AppDb lock and with no transaction open. Blocks on the disk and the Trash.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"
#include "db/sqlite.h"
#include "paths/held_path.h"
#include "records/deletion.h"
#include "util/result.h"

namespace tolvy::catalogue {

// Runs right before a file leaves the disk, with the file's stored path; a
// text refuses that file (counted failed with "Could not delete '{path}':
// {text}", file and row stay).
using BeforeDiskStep = std::function<std::optional<std::string>(const std::string& path)>;

// Deletes the ids in order. Library-only deletions change the rows in one
// transaction; in the disk modes each file's row change commits together with
// its disk step, and the row is marked missing, in a transaction of its own,
// before its file leaves: neither a database error nor a process killed
// part-way ever leaves a row claiming a file that is already gone (at worst
// the one row in flight is marked missing with its file still there, which
// the next scan or listing of its folder restores). Only "no such row"
// counts as deleted without a disk step. Per-file failures are counted; a
// database error ends the call with the database's text. On disk each file is
// reached from the root without following links and removed relative to its
// folder's descriptor; a file that is one of `keep` on disk is refused
// (counted failed) in the disk modes, and so is one `before` refuses.
Result<DeleteSummary> delete_file_rows(db::Connection& conn, const std::vector<std::int64_t>& ids, DeleteMode mode,
                                       Platform& platform, const std::vector<paths::FileIdentity>& keep = {},
                                       const BeforeDiskStep& before = {});

// Removes every row marked missing; how many went.
Result<std::uint64_t> delete_missing_rows(db::Connection& conn);

}  // namespace tolvy::catalogue
