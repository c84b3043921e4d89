// Excluded folders: paths the scan never enters and whose rows the missing
// reconciliation leaves alone. Rows of `excluded_folders`, compared by bytes.
// The loaders use the caller's connection (the caller holds the AppDb lock);
// the path test is pure and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "paths/style.h"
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

}  // namespace tolvy::folders
