// The application's one job slot: the `running` flag of ScanState, shared by
// scans, the tempo estimation and the ACID back-fill. A command takes it by
// compare-and-swap and sets `cancel` as the arrival order says (a cancel that
// arrived after the start stops the job at its first poll); the job thread
// holds it through a RunningGuard and releases it just before its done
// event. `cancel_scan` stops the jobs whose start arrived before it. Safe
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>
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

// Takes the slot (running false -> true) for a job whose start arrived as
// `arrival` (App::arrive): `cancel` is then set when a cancel arrived after
// that start, else cleared. Refuses with kScanAlreadyRunning
// (ErrorCode::Busy) and changes nothing when a job holds the slot.
Status take_job_slot(ScanState& state, std::uint64_t arrival);

// What `cancel_scan`, arrived as `arrival`, asks: every job whose start
// arrived before it stops (the running one at its next poll, a start still
// queued when it takes the slot); a job started after it runs whole. Never
// waits for a job.
void cancel_jobs_before(ScanState& state, std::uint64_t arrival);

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

// Takes the slot for a start arrived as `arrival` and runs
// `body(RunningGuard, std::shared_ptr<std::atomic<bool>> cancel)` on a
// detached thread. Refuses as take_job_slot does; when no thread can be
// started the slot is given back and the answer is "Could not start the
// {what} thread: {reason}".
template <class Body>
Status start_job_thread(ScanState& state, std::uint64_t arrival, std::string_view what, Body body) {
  TOLVY_TRY(take_job_slot(state, arrival));
  try {
    std::thread(std::move(body), RunningGuard(state.running), state.cancel).detach();
  } catch (const std::exception& e) {
    state.running->store(false);
    return err("Could not start the " + std::string(what) + " thread: " + e.what());
  }
  return {};
}

}  // namespace tolvy
