#include "commands/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "app/job_slot.h"
#include "folders/registry.h"
#include "paths/absolute.h"
#include "paths/canonical.h"
#include "paths/os_error.h"
#include "scan/scan_thread.h"

namespace tolvy::commands {
namespace {

constexpr const char* kFolderPathSql = "SELECT path FROM folders WHERE id = ?1";
constexpr const char* kSourceLabel = "source folder";
constexpr const char* kScanLabel = "scan folder";

Result<std::string> read_folder_path(db::Connection& conn, std::int64_t folder_id) {
  TOLVY_ASSIGN(auto st, conn.prepare(kFolderPathSql));
  st.bind(1, folder_id);
  return db::query_row(st, [](db::Statement& s) { return s.get_text(0); });
}

// The AppDb a detached thread may keep: the managed one when it is this
// object, else a non-owning handle (the caller keeps it alive).
std::shared_ptr<AppDb> keep_db(App& app, AppDb& db) {
  auto managed = app.state.get<AppDb>();
  if (managed.get() == &db) return managed;
  return std::shared_ptr<AppDb>(std::shared_ptr<AppDb>{}, &db);
}

}  // namespace

Result<std::string> check_is_folder(const std::string& path, const std::string& label) {
  auto resolved = paths::canonical_path(path);
  if (!resolved.ok()) return err("Could not check the " + label + " '" + path + "': " + resolved.error(), ErrorCode::Io);
  struct stat st {};
  if (stat(resolved->c_str(), &st) != 0)
    return err("Could not check the " + label + " '" + path + "': " + paths::os_error_text(errno), ErrorCode::Io);
  if (!S_ISDIR(st.st_mode)) return err("The " + label + " '" + path + "' is not a folder", ErrorCode::Invalid);
  return std::move(resolved).value();
}

Status scan_folder(std::int64_t folder_id, App& app, AppDb& db, ScanState& scan_state) {
  std::string root;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(root, read_folder_path(guard.conn(), folder_id));
  }
  scan::ScanArea area{folder_id, root, root};
  return start_job_thread(scan_state, "scan",
                          [area = std::move(area), &app, db = keep_db(app, db)](
                              RunningGuard slot, std::shared_ptr<std::atomic<bool>> cancel) {
                            scan::run_scan_thread(area, app, *db, std::move(slot), *cancel);
                          });
}

Status rescan_folder(std::int64_t folder_id, const std::string& path, App& app, AppDb& db, ScanState& scan_state) {
  std::string root;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    auto stored = read_folder_path(guard.conn(), folder_id);
    if (!stored.ok()) {
      if (stored.code() == ErrorCode::NotFound)
        return err("Source folder with id " + std::to_string(folder_id) + " was not found", ErrorCode::NotFound);
      return err(stored.error());
    }
    root = std::move(stored).value();
    for (std::size_t i = 0; i <= path.size();) {
      const std::size_t j = std::min(path.find('/', i), path.size());
      if (path.compare(i, j - i, "..") == 0) return err("The scan folder '" + path + "' must not contain '..'", ErrorCode::Invalid);
      i = j + 1;
    }
    // An empty one is met by the folder check below.
    if (!path.empty()) TOLVY_TRY(paths::check_absolute_path(path));
    TOLVY_ASSIGN(const std::string source, check_is_folder(root, kSourceLabel));
    TOLVY_ASSIGN(const std::string scan, check_is_folder(path, kScanLabel));
    if (!paths::lies_within(scan, source))
      return err("The scan folder '" + path + "' is outside the source folder '" + root + "'",
                 ErrorCode::Invalid);
  }
  scan::ScanArea area{folder_id, root, path};
  return start_job_thread(scan_state, "scan",
                          [area = std::move(area), &app, db = keep_db(app, db)](
                              RunningGuard slot, std::shared_ptr<std::atomic<bool>> cancel) {
                            scan::run_scan_thread(area, app, *db, std::move(slot), *cancel);
                          });
}

Status rescan_all(App& app, AppDb& db, ScanState& scan_state) {
  std::vector<folders::FolderEntry> list;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(list, folders::load_folders(guard.conn()));
  }
  return start_job_thread(scan_state, "scan",
                          [list = std::move(list), &app, db = keep_db(app, db)](
                              RunningGuard slot, std::shared_ptr<std::atomic<bool>> cancel) {
                            scan::run_rescan_all_thread(list, app, *db, std::move(slot), *cancel);
                          });
}

}  // namespace tolvy::commands
