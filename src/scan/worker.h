// The scan worker: scans one area of one source folder. It walks the area
// without the lock, analyses every new or changed WAV file, has the batch
// writer store them 50 at a time with one "scan-progress" each, then
// reconciles missing files, classifies the area's unclassified rows and runs
// the stored-tempo passes over the whole library. Runs on a scan thread; takes
// the AppDb lock phase by phase, never while it walks or decodes. Files are
// analysed on a small pool of threads while the scan thread alone writes, in
// walk order, so the batches, events and rows are those of a one-thread scan.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/state.h"
#include "records/jobs.h"
#include "scan/batch_writer.h"
#include "scan/reconcile.h"
#include "scan/scan_area.h"
#include "scan/walk.h"
#include "util/result.h"

namespace tolvy::scan {

// Where a scan's wall went, in seconds: the preparation and walk, the loop
// (waiting for analysed records in order, and the writer, by part), and the
// tail after it.
struct ScanTimes {
  double walk = 0;
  double loop = 0;
  double waiting = 0;
  WriterTimes writer;
  double reconcile = 0;
  double classify = 0;
  double passes = 0;
};

// Observation points for tests and benchmarks; never set by the commands.
struct ScanHooks {
  // Called after every batch point, with the lock released, once the batch's
  // "scan-progress" was sent; `scanned` as in that event.
  std::function<void(std::uint64_t scanned)> after_batch;
  // Threads that analyse files; 0 takes analysis_threads(). One thread
  // analyses on the scan thread itself.
  std::size_t analysis_threads = 0;
  // Filled with the scan's times when set.
  ScanTimes* times = nullptr;
};

// The path texts of the found files.
PathSet collect_path_set(const std::vector<FoundFile>& files);

// Scans `area`; the summary's failed is always false. A cancel is observed
// before each file: what was flushed stays, the rest is dropped, the
// reconciliation and classification are skipped and the tempo passes still
// run. Errors: "The scan area path cannot be empty", a poisoned lock, a
// database error of any phase (what earlier phases committed stays).
Result<ScanSummary> do_scan_inner(const ScanArea& area, App& app, AppDb& db, const std::atomic<bool>& cancel,
                                  const ScanHooks* hooks = nullptr);

}  // namespace tolvy::scan
