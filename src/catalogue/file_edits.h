// Per-file edits: favourites, manual tempo, comment, category and the missing
// flag. Every write touches present files only, except the missing flag,
// which is what the existence check is for. Uses the caller's connection:
// call it while holding the AppDb lock, with no transaction open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::catalogue {

// The list ones write in slices of kIdBatchSize inside one transaction, so a
// failing slice leaves every file as it was; an empty list does nothing.
Status set_favorites(db::Connection& conn, const std::vector<std::int64_t>& ids, bool is_favorite);
// The file's favourite flag after the call; a missing file keeps its flag.
Result<bool> toggle_favorite(db::Connection& conn, std::int64_t id);
// nullopt clears the tempo; refuses a value that is not finite or, rounded
// to tenths, out of range.
Status set_manual_bpm(db::Connection& conn, std::int64_t id, const std::optional<double>& bpm);
Status update_comment(db::Connection& conn, std::int64_t id, const std::string& comment);
// The column's CHECK constraint judges the code; its text is the answer.
Status update_category(db::Connection& conn, std::int64_t id, const std::string& category);
Status update_categories(db::Connection& conn, const std::vector<std::int64_t>& ids, const std::string& category);
// Brings the missing flag of the row at `path` in line with `exists`.
Status set_missing_by_path(db::Connection& conn, const std::string& path, bool exists);

}  // namespace tolvy::catalogue
