// Excluded folders: paths the scan never enters and whose rows the missing
// reconciliation leaves alone. Rows of `excluded_folders`, compared by bytes.
// Removing a folder from the library excludes it, so removing a folder from
// the library, the Trash or the disk lives here too. Everything with a
// connection uses the caller's (the caller holds the AppDb lock); the path
// test is pure and safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform.h"
#include "db/sqlite.h"
#include "paths/style.h"
#include "records/deletion.h"
#include "records/folder.h"
#include "util/result.h"

namespace tolvy::folders {

// Every excluded path, in no particular order. A failing step or a row that
// cannot be read as text is an error, never a shorter list: a scan must not
// walk a folder the user excluded because its row could not be read.
Result<std::vector<std::string>> load_excluded_folders(db::Connection& conn);

// True when `path` equals an excluded path or lies below one (its range;
// one trailing separator of the excluded path is ignored). Byte comparison.
bool is_in_excluded_folder(std::string_view path, const std::vector<std::string>& excluded,
                           paths::PathStyle style = paths::kHostStyle);

// Records `path` as excluded at `excluded_at`; excluding it again only
// refreshes the time. Returns the database's error text.
Status exclude_folder(db::Connection& conn, const std::string& path, std::int64_t excluded_at);

// Lifts the exclusion of exactly `path`; true when a row was removed.
Result<bool> include_folder(db::Connection& conn, const std::string& path);

// Excludes (nullopt takes the current time) or re-includes the trimmed path.
// Only an exclusion checks that the path can be stored: bringing back any
// text stored earlier stays possible.
Status set_folder_excluded(db::Connection& conn, const std::string& path, bool excluded,
                           const std::optional<std::int64_t>& excluded_at);

// The exclusions, newest first, equal times by path, each with whether it is
// a folder on disk now. Unreadable rows are left out.
Result<std::vector<ExcludedFolderDto>> list_excluded_folders(db::Connection& conn);

// The library's spelling of a canonical path (disk bytes): the first source
// folder whose canonical form holds it, as stored, followed by the rest of
// the path (rows are kept under the stored spelling, which may pass through
// links). The path itself, in its stored form, when no source folder holds it.
Result<std::string> stored_form(db::Connection& conn, const std::string& canonical_disk);

// Removes a folder from the library (by excluding it), or moves it to the
// Trash, or deletes it from disk; the deletion guard approves the path
// first, and in the disk modes exactly the canonical path it checked goes.
// Then the rows below it go in one transaction. The caller holds the lock
// across the disk step, so no scan phase runs in between.
Result<DeleteSummary> delete_folder_files(db::Connection& conn, const std::string& path, DeleteMode mode,
                                          Platform& platform);

}  // namespace tolvy::folders
