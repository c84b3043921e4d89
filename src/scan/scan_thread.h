// The bodies of the scan threads: one area (scan_folder, rescan_folder) or
// every source folder in turn (rescan_all). Each reports a failing worker
// with "scan-error", writes one summary line to stderr when there is
// something to say, releases the job slot and always ends with "scan-done".
// A worker that ends by an exception (an allocation failure included) counts
// as failed the same way, so the page is never left waiting.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "app/job_slot.h"
#include "app/state.h"
#include "folders/registry.h"
#include "records/jobs.h"
#include "scan/scan_area.h"
#include "scan/worker.h"

namespace tolvy::scan {

inline constexpr const char* kScanErrorEvent = "scan-error";
inline constexpr const char* kScanDoneEvent = "scan-done";

// The stderr line of a summary, or none when every count is 0 and it did
// not fail.
std::optional<std::string> scan_summary_line(const ScanSummary& s);

// Scans one area and reports it; `slot` is released just before "scan-done".
void run_scan_thread(const ScanArea& area, App& app, AppDb& db, RunningGuard slot, const std::atomic<bool>& cancel,
                     const ScanHooks* hooks = nullptr) noexcept;

// Scans every folder of `folders` in order until a cancel; one failing folder
// sends "scan-error" and the others still run; one "scan-done" with the sums.
void run_rescan_all_thread(const std::vector<folders::FolderEntry>& folders, App& app, AppDb& db, RunningGuard slot,
                           const std::atomic<bool>& cancel, const ScanHooks* hooks = nullptr) noexcept;

}  // namespace tolvy::scan
