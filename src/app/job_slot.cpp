#include "app/job_slot.h"

namespace tolvy {

Status take_job_slot(ScanState& state) {
  bool expected = false;
  if (!state.running->compare_exchange_strong(expected, true, std::memory_order_seq_cst)) {
    return err(kScanAlreadyRunning, ErrorCode::Busy);
  }
  state.cancel->store(false);
  return {};
}

}  // namespace tolvy
