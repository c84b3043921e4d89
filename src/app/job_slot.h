// The application's one job slot: the `running` flag of ScanState, shared by
// scans, the tempo estimation and the ACID back-fill. A command takes it by
// compare-and-swap and clears `cancel`; the job thread holds it through a
// RunningGuard and releases it just before its done event. Safe from any
// thread.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/state.h"
#include "util/result.h"

namespace tolvy {

inline constexpr const char* kScanAlreadyRunning = "A scan is already running";

// Takes the slot (running false -> true) and clears cancel; refuses with
// kScanAlreadyRunning (ErrorCode::Busy) and changes nothing when a job holds
// it.
Status take_job_slot(ScanState& state);

// A job thread's hold on `running`: release() stores false once; the
// destructor releases a slot that was not released, so that a thread that
// ends any other way never leaves `running` set.
class RunningGuard {
 public:
  explicit RunningGuard(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
  ~RunningGuard() { release(); }
  RunningGuard(RunningGuard&& o) noexcept : running_(std::move(o.running_)) {}
  RunningGuard& operator=(RunningGuard&&) = delete;
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

  void release() {
    if (running_) running_->store(false);
    running_.reset();
  }

 private:
  std::shared_ptr<std::atomic<bool>> running_;
};

// Takes the slot and runs `body(RunningGuard, std::shared_ptr<std::atomic<bool>>
// cancel)` on a detached thread. Refuses as take_job_slot does; when no thread
// can be started the slot is given back and the answer is "Could not start
// the {what} thread: {reason}".
template <class Body>
Status start_job_thread(ScanState& state, std::string_view what, Body body) {
  TOLVY_TRY(take_job_slot(state));
  try {
    std::thread(std::move(body), RunningGuard(state.running), state.cancel).detach();
  } catch (const std::exception& e) {
    state.running->store(false);
    return err("Could not start the " + std::string(what) + " thread: " + e.what());
  }
  return {};
}

}  // namespace tolvy
