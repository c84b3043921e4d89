/*
 * Runs the scan worker behind a guard that turns exceptions into error results, then reports
 * through one common ending. A single scan and a scan of all folders differ only in how they build
 * the summary. Errors are sent as they occur, before the ending releases the slot and sends the
 * done event.
 */
#include "scan/scan_thread.h"

#include <cstdio>
#include <exception>
#include <new>

#include "app/emit.h"
#include "records/json.h"
#include "util/json.h"
#include "util/log.h"

namespace tolvy::scan {
namespace {

constexpr const char* kUnexpectedStop = "The scan stopped unexpectedly";
// The done payload when even writing the summary fails.
constexpr const char* kFailedDone =
    R"({"markedMissing":0,"restored":0,"unreadableAreas":0,"failed":true,"excludedFoldersSkipped":0})";

// The fallback puts quotes around a fixed text that has no character JSON must escape.
void send_error(App& app, const std::string& text) noexcept {
  try {
    emit_quietly(app, kScanErrorEvent, util::json_string(text));
  } catch (...) {
    emit_quietly(app, kScanErrorEvent, std::string("\"") + kUnexpectedStop + "\"");
  }
}

// The error of a worker that ended by an exception; `why` may be null.
Error unexpected_stop(const char* why) noexcept {
  // Building the long text may itself run out of memory, so a shorter one is tried next.
  try {
    return err(why ? std::string(kUnexpectedStop) + ": " + why : std::string(kUnexpectedStop));
  } catch (...) {
  }
  try {
    return err(kUnexpectedStop);
  } catch (...) {
    std::terminate();  // not even an error value fits in memory
  }
}

// The worker's result; an exception that escapes it becomes its error.
Result<ScanSummary> scan_guarded(const ScanArea& area, App& app, AppDb& db, const std::atomic<bool>& cancel,
                                 const ScanHooks* hooks) noexcept {
  // bad_alloc is itself a std::exception, so its handler must come first to give the plain "out of
  // memory" text.
  try {
    return do_scan_inner(area, app, db, cancel, hooks);
  } catch (const std::bad_alloc&) {
    return unexpected_stop("out of memory");
  } catch (const std::exception& e) {
    return unexpected_stop(e.what());
  } catch (...) {
    return unexpected_stop(nullptr);
  }
}

// Ends a job in a fixed order: log line, payload, slot, event. A failure while logging is dropped,
// because the steps after it must still run.
void finish(App& app, RunningGuard& slot, const ScanSummary& summary) noexcept {
  try {
    if (auto line = scan_summary_line(summary)) log_line(*line);
  } catch (...) {
  }
  std::string payload;
  try {
    payload = util::to_json(summary);
  } catch (...) {
    payload = kFailedDone;
  }
  // The slot is freed before the event, so a listener that starts a new scan on "scan-done" does
  // not find this job still holding it.
  slot.release();
  emit_quietly(app, kScanDoneEvent, payload);
}

ScanSummary failed_summary() {
  ScanSummary s;
  s.failed = true;
  return s;
}

}  // namespace

std::optional<std::string> scan_summary_line(const ScanSummary& s) {
  if (s.marked_missing == 0 && s.restored == 0 && s.unreadable_areas == 0 && !s.failed &&
      s.excluded_folders_skipped == 0) {
    return std::nullopt;
  }
  // The product's own message; keep it in Russian, word for word.
  return "scan: помечено пропавшими " + std::to_string(s.marked_missing) + ", возвращено " +
         std::to_string(s.restored) + ", областей не прочитано " + std::to_string(s.unreadable_areas) +
         ", ошибка: " + (s.failed ? "true" : "false") + ", исключённых папок пропущено " +
         std::to_string(s.excluded_folders_skipped);
}

void run_scan_thread(const ScanArea& area, App& app, AppDb& db, RunningGuard slot, const std::atomic<bool>& cancel,
                     const ScanHooks* hooks) noexcept {
  auto result = scan_guarded(area, app, db, cancel, hooks);
  ScanSummary summary;
  // A worker can also return a summary with `failed` set; that one is passed on as it is, without
  // an error event.
  if (result.ok()) {
    summary = result.value();
  } else {
    send_error(app, result.error());
    summary = failed_summary();
  }
  finish(app, slot, summary);
}

void run_rescan_all_thread(const std::vector<folders::FolderEntry>& folders, App& app, AppDb& db, RunningGuard slot,
                           const std::atomic<bool>& cancel, const ScanHooks* hooks) noexcept {
  ScanSummary total;
  for (const auto& folder : folders) {
    // Checked between folders; the worker gets the same flag for the folder in progress. A cancel
    // before the first folder still ends with a done event, with all sums at 0.
    if (cancel.load()) break;
    ScanArea area;
    try {
      // Copying the strings can throw, and an exception leaving this noexcept function would end
      // the process.
      area = ScanArea{folder.id, folder.path, folder.path};
    } catch (...) {
      send_error(app, kUnexpectedStop);
      total.failed = true;
      break;
    }
    auto result = scan_guarded(area, app, db, cancel, hooks);
    if (!result.ok()) {
      send_error(app, result.error());
      total.failed = true;
      // The folder adds nothing to the sums. If three folders mark 2, fail and mark 3, the total
      // is 5 with `failed` true.
      continue;
    }
    const auto& s = result.value();
    total.marked_missing += s.marked_missing;
    total.restored += s.restored;
    total.unreadable_areas += s.unreadable_areas;
    total.excluded_folders_skipped += s.excluded_folders_skipped;
    total.failed = total.failed || s.failed;
  }
  finish(app, slot, total);
}

}  // namespace tolvy::scan
