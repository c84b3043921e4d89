/*
 * Hands a tempo estimation to the shared job starter under the kind "tempo".
 */
#include "commands/tempo.h"

#include <memory>
#include <utility>

#include "app/job_slot.h"
#include "jobs/tempo_area.h"

namespace tolvy::commands {

Status estimate_tempo_area(const std::string& root, App& app, ScanState& scan_state, std::uint64_t arrival) {
  // `root` is copied because the caller's string may be gone when the thread runs; `app` is a
  // reference and must outlive it.
  return start_job_thread(scan_state, arrival, "tempo",
                          [root, &app](RunningGuard slot, std::shared_ptr<std::atomic<bool>> cancel) {
                            jobs::tempo_thread_main(root, app, std::move(slot), *cancel);
                          });
}

}  // namespace tolvy::commands
