// The application's one job slot: the `running` flag of ScanState, shared by
// scans, the tempo estimation and the ACID back-fill. A command takes it by
// compare-and-swap and clears `cancel`; the job thread holds it through a
// RunningGuard and releases it just before its done event. Safe from any
// thread.
#pragma once

#include <atomic>
#include <memory>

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

}  // namespace tolvy
