#include "app/job_slot.h"

#include <algorithm>
#include <mutex>

namespace tolvy {

Status take_job_slot(ScanState& state, std::uint64_t arrival) {
  bool expected = false;
  if (!state.running->compare_exchange_strong(expected, true, std::memory_order_seq_cst)) {
    return err(kScanAlreadyRunning, ErrorCode::Busy);
  }
  std::lock_guard<std::mutex> l(state.order->mutex);
  state.order->job_arrival = arrival;
  state.cancel->store(state.order->cancelled_before > arrival);
  return {};
}

void cancel_jobs_before(ScanState& state, std::uint64_t arrival) {
  std::lock_guard<std::mutex> l(state.order->mutex);
  state.order->cancelled_before = std::max(state.order->cancelled_before, arrival);
  // The job that holds (or last held) the slot stops only when its start
  // came first; with no job running the flag simply stays set until the
  // next start decides.
  if (state.order->job_arrival < arrival) state.cancel->store(true);
}

}  // namespace tolvy
