// The scan commands: validate a request under the AppDb lock, take the one
// job slot of ScanState and start a detached scan thread that reports through
// "scan-progress", "scan-error" and "scan-done". They answer at once.
// `arrival` is the start's place in arrival order (App::arrive): a cancel
// that arrived after it stops the job even while the start still waited.
#pragma once

#include <cstdint>
#include <string>

#include "app/state.h"
#include "util/result.h"

namespace tolvy::commands {

// Refuses an unknown folder, or "A scan is already running".
Status scan_folder(std::int64_t folder_id, App& app, AppDb& db, ScanState& scan_state, std::uint64_t arrival);
// Scans `path`, an area of the source folder `folder_id`.
Status rescan_folder(std::int64_t folder_id, const std::string& path, App& app, AppDb& db, ScanState& scan_state,
                     std::uint64_t arrival);
// Scans every source folder, one after another, on one thread.
Status rescan_all(App& app, AppDb& db, ScanState& scan_state, std::uint64_t arrival);

}  // namespace tolvy::commands
