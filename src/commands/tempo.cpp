#include "commands/tempo.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "app/job_slot.h"
#include "jobs/acid_backfill.h"
#include "jobs/tempo_area.h"

namespace tolvy::commands {

void spawn_acid_bpm_backfill(App& app) {
  // A process that cannot start this thread cannot start a scan either: stop
  // at once, with the runtime's own text.
  try {
    std::thread([&app] { jobs::acid_backfill_thread_main(app); }).detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::abort();
  }
}

Status estimate_tempo_area(const std::string& root, App& app, ScanState& scan_state) {
  TOLVY_TRY(take_job_slot(scan_state));
  try {
    std::thread(
        [root, &app](RunningGuard slot, std::shared_ptr<std::atomic<bool>> cancel) {
          jobs::tempo_thread_main(root, app, std::move(slot), *cancel);
        },
        RunningGuard(scan_state.running), scan_state.cancel)
        .detach();
  } catch (const std::exception& e) {
    scan_state.running->store(false);
    return err(std::string("Could not start the tempo thread: ") + e.what());
  }
  return {};
}

}  // namespace tolvy::commands
