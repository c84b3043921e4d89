// The ACID back-fill: once per library, gives every present file without a
// tempo (or with one from the audio) the tempo stored in its WAV file's ACID
// chunk. Started on its own detached thread at every start of the
// application; it claims user_version 13 before anything else and does
// nothing on a library past 12. It holds the job slot of ScanState while it
// runs and takes the AppDb lock only for its preparation and each batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "app/state.h"
#include "records/jobs.h"

namespace tolvy::jobs {

inline constexpr const char* kAcidBackfillLabel = "acid_bpm_backfill";
inline constexpr const char* kAcidBackfillProgressEvent = "acid-backfill-progress";
inline constexpr const char* kAcidBackfillDoneEvent = "acid-backfill-done";
// Candidates per batch write (and per progress event).
inline constexpr std::uint64_t kAcidBatchSize = 200;
// The version that marks a library whose back-fill has started.
inline constexpr std::int64_t kAcidClaimedVersion = 13;

// What a back-fill has done so far; `started` once its first progress event
// went out, from which point the page expects a done event.
struct AcidBackfillRun {
  bool started = false;
  TempoJobSummary summary;
};

// Runs the back-fill over the library of `db`, sending "acid-backfill-progress"
// itself; none when it did not run (lock poisoned, version past 12, claim or
// candidate read failed, no candidate), else its summary. `run` follows its
// progress, so a caller that catches an exception still knows what was done.
std::optional<TempoJobSummary> acid_bpm_backfill(AppDb& db, const std::atomic<bool>& cancel, App& app,
                                                 AcidBackfillRun& run);

// Body of the back-fill thread: takes the job slot (ends silently when it is
// taken), runs the back-fill, releases the slot, then sends
// "acid-backfill-done" when the back-fill ran. A back-fill that ends by an
// exception after its first progress event still gets its done event, with
// the counts reached so far. Never throws.
void acid_backfill_thread_main(App& app) noexcept;

// Starts the back-fill thread and returns at once; a process that cannot
// start it stops.
void spawn_acid_bpm_backfill(App& app);

}  // namespace tolvy::jobs
