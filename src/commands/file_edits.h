// Per-file edits: favourites, tempo, comment, category, presence on disk and
// the properties dialog.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "util/result.h"

namespace tolvy::commands {

Status set_favorites(const std::vector<std::int64_t>& ids, bool is_favorite, AppDb& db);
// The file's favourite flag after the call.
Result<bool> toggle_favorite(std::int64_t id, AppDb& db);
// nullopt clears the tempo; refuses a value that is not finite or out of range.
Status set_manual_bpm(std::int64_t id, const std::optional<double>& bpm, AppDb& db);
Status update_comment(std::int64_t id, const std::string& comment, AppDb& db);
Status update_category(std::int64_t id, const std::string& category, AppDb& db);
Status update_categories(const std::vector<std::int64_t>& ids, const std::string& category, AppDb& db);
// Whether the file exists on disk; brings the row's missing flag in line.
Result<bool> check_file_exists(const std::string& path, AppDb& db);
// Shows the file manager's properties dialog through the platform.
Status show_file_properties(const std::string& path, App& app);

}  // namespace tolvy::commands
