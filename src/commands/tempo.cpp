#include "commands/tempo.h"

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "app/job_slot.h"
#include "jobs/tempo_area.h"

namespace tolvy::commands {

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
