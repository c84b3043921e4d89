/*
 * Applies edits to catalogue rows and puts questions about a path to the disk or the platform. The
 * row edits keep the lock in a local guard until the catalogue call returns, so a failed lock ends
 * them before any write. The two path commands check the path first, and only one goes on to the
 * database.
 */
#include "commands/file_edits.h"

#include "catalogue/file_edits.h"
#include "paths/absolute.h"
#include "paths/byte_names.h"
#include "paths/exists.h"

namespace tolvy::commands {

Status set_favorites(const std::vector<std::int64_t>& ids, bool is_favorite, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::set_favorites(guard.conn(), ids, is_favorite);
}

Result<bool> toggle_favorite(std::int64_t id, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::toggle_favorite(guard.conn(), id);
}

Status set_manual_bpm(std::int64_t id, const std::optional<double>& bpm, AppDb& db) {
  // The lock comes first: a poisoned lock wins over a tempo out of range.
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::set_manual_bpm(guard.conn(), id, bpm);
}

Status update_comment(std::int64_t id, const std::string& comment, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::update_comment(guard.conn(), id, comment);
}

Status update_category(std::int64_t id, const std::string& category, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::update_category(guard.conn(), id, category);
}

Status update_categories(const std::vector<std::int64_t>& ids, const std::string& category, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::update_categories(guard.conn(), ids, category);
}

Result<bool> check_file_exists(const std::string& path, AppDb& db) {
  // The disk is asked before the lock is taken, so a slow disk never holds
  // up other commands.
  TOLVY_TRY(paths::check_absolute_path(path));
  // The disk is asked with the converted path, the row below is matched by the path as given. A
  // failed disk query returns here, so the missing flag keeps its value.
  TOLVY_ASSIGN(bool exists, paths::file_exists_on_disk(paths::disk_from_stored(path)));
  TOLVY_ASSIGN(auto guard, db.lock());
  TOLVY_TRY(catalogue::set_missing_by_path(guard.conn(), path, exists));
  return exists;
}

// Takes no lock because it touches no row; a path that fails the check never reaches the platform.
Status show_file_properties(const std::string& path, App& app) {
  TOLVY_TRY(paths::check_absolute_path(path));
  return app.platform.show_properties(path);
}

}  // namespace tolvy::commands
