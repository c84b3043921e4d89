#include "app/job_slot.h"

#include <gtest/gtest.h>

namespace tolvy {
namespace {

TEST(JobSlot, ASecondTakerIsRefusedAsBusyUntilTheGuardReleases) {
  ScanState state;
  state.cancel->store(true);
  ASSERT_TRUE(take_job_slot(state).ok());
  EXPECT_FALSE(state.cancel->load());  // taking the slot clears a stale cancel
  {
    RunningGuard guard(state.running);
    auto second = take_job_slot(state);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), kScanAlreadyRunning);
    EXPECT_EQ(second.code(), ErrorCode::Busy);
  }
  EXPECT_FALSE(state.running->load());
  EXPECT_TRUE(take_job_slot(state).ok());
}

}  // namespace
}  // namespace tolvy
