/*
 * Each command reads what it needs in an inner scope, so the lock guard is gone before the job
 * thread is started. The area or the folder list then moves into the thread's closure, next to a
 * handle on the AppDb. Both single-folder commands go through start_scan; the rescan of all
 * folders passes its own thread function, under the same "scan" kind.
 */
#include "commands/scan.h"

#include <utility>
#include <vector>

#include "app/job_slot.h"
#include "folders/registry.h"
#include "folders/source_identity.h"
#include "scan/scan_area.h"
#include "scan/scan_thread.h"

namespace tolvy::commands {
namespace {

// The AppDb a detached thread may keep: the managed one when it is this
// object, else a non-owning handle (the caller keeps it alive).
std::shared_ptr<AppDb> keep_db(App& app, AppDb& db) {
  auto managed = app.state.get<AppDb>();
  if (managed.get() == &db) return managed;
  // The aliasing constructor with an empty owner stores &db without a control block, so dropping
  // the last copy deletes nothing.
  return std::shared_ptr<AppDb>(std::shared_ptr<AppDb>{}, &db);
}

// keep_db runs on the calling thread, while the closure is built. `app` is captured by reference,
// so the App must outlive the detached thread.
Status start_scan(scan::ScanArea area, App& app, AppDb& db, ScanState& scan_state, std::uint64_t arrival) {
  return start_job_thread(scan_state, arrival, "scan",
                          [area = std::move(area), &app, db = keep_db(app, db)](
                              RunningGuard slot, std::shared_ptr<std::atomic<bool>> cancel) {
                            scan::run_scan_thread(area, app, *db, std::move(slot), *cancel);
                          });
}

}  // namespace

Status scan_folder(std::int64_t folder_id, App& app, AppDb& db, ScanState& scan_state, std::uint64_t arrival) {
  scan::ScanArea area;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    // An unknown folder returns here, before the job slot is asked for, so this refusal wins over
    // a scan already running.
    TOLVY_ASSIGN(area, scan::source_area(guard.conn(), folder_id));
    // Deletions judge the source by the folder its rows come from.
    (void)folders::record_source_identity(guard.conn(), area.root);
  }
  return start_scan(std::move(area), app, db, scan_state, arrival);
}

Status rescan_folder(std::int64_t folder_id, const std::string& path, App& app, AppDb& db, ScanState& scan_state,
                     std::uint64_t arrival) {
  scan::ScanArea area;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(area, scan::rescan_area(guard.conn(), folder_id, path));
    (void)folders::record_source_identity(guard.conn(), area.root);
  }
  return start_scan(std::move(area), app, db, scan_state, arrival);
}

Status rescan_all(App& app, AppDb& db, ScanState& scan_state, std::uint64_t arrival) {
  std::vector<folders::FolderEntry> list;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(list, folders::load_folders(guard.conn()));
    // The result is dropped: one folder whose identity cannot be recorded does not stop the
    // rescan.
    for (const auto& folder : list) (void)folders::record_source_identity(guard.conn(), folder.path);
  }
  // An empty list still starts a job.
  return start_job_thread(scan_state, arrival, "scan",
                          [list = std::move(list), &app, db = keep_db(app, db)](
                              RunningGuard slot, std::shared_ptr<std::atomic<bool>> cancel) {
                            scan::run_rescan_all_thread(list, app, *db, std::move(slot), *cancel);
                          });
}

}  // namespace tolvy::commands
