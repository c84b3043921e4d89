// The tempo estimation of a folder area: drops the area's tempos that came
// from the audio, re-runs the path passes, then decodes every loop under the
// folder that still has no tempo, estimates its tempo and writes the results
// in batches, ending with the octave correction. Runs on its own detached
// thread holding the job slot of ScanState; it takes the AppDb lock only for
// its preparation, each batch write and the octave pass, never while it
// decodes. Files are analysed on a small pool of threads; the job's thread
// alone writes and reports, in candidate order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/job_slot.h"
#include "app/state.h"
#include "db/sqlite.h"
#include "records/jobs.h"
#include "util/result.h"

namespace tolvy::jobs {

inline constexpr const char* kTempoAreaLabel = "estimate_tempo_area";
inline constexpr const char* kTempoProgressEvent = "tempo-progress";
inline constexpr const char* kTempoErrorEvent = "tempo-error";
inline constexpr const char* kTempoDoneEvent = "tempo-done";
// Candidates per batch write (and per progress event).
inline constexpr std::uint64_t kTempoBatchSize = 50;

// Observation points for tests; never set by the command.
struct TempoAreaHooks {
  // Called after each candidate was counted (and its batch point handled).
  std::function<void(std::uint64_t processed)> after_candidate;
  // Threads that decode and estimate; 0 takes scan::analysis_threads().
  std::size_t analysis_threads = 0;
};

// Re-estimates the tempos of the area below `root`, sending "tempo-error" and
// "tempo-progress" itself; returns the summary (all zero after a failed
// preparation). `summary` follows the counts as they grow, so a caller that
// catches an exception still knows what was done.
TempoJobSummary estimate_tempo_area_worker(const std::string& root, App& app, const std::atomic<bool>& cancel,
                                           TempoJobSummary& summary, const TempoAreaHooks* hooks = nullptr);

// Body of the tempo thread: runs the worker, releases `slot`, then sends
// "tempo-done". A worker that ends by an exception (an allocation failure
// included) is reported with "tempo-error" and the counts reached so far, so
// the page is never left waiting. Never throws.
void tempo_thread_main(const std::string& root, App& app, RunningGuard slot, const std::atomic<bool>& cancel,
                       const TempoAreaHooks* hooks = nullptr) noexcept;

// Runs the octave correction in a transaction of its own; the error text
// when it or its commit fails (the transaction is rolled back).
Status correct_bpm_octaves_in_transaction(db::Connection& conn);

}  // namespace tolvy::jobs
