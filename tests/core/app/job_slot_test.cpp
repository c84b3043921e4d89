#include "app/job_slot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvy {
namespace {

TEST(JobSlot, ASecondTakerIsRefusedAsBusyUntilTheGuardReleases) {
  ScanState state;
  cancel_jobs_before(state, 1);
  ASSERT_TRUE(take_job_slot(state, 2).ok());
  EXPECT_FALSE(state.cancel->load());  // a start after the cancel clears it
  {
    RunningGuard guard(state.running);
    cancel_jobs_before(state, 3);
    auto second = take_job_slot(state, 4);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), kScanAlreadyRunning);
    EXPECT_EQ(second.code(), ErrorCode::Busy);
    EXPECT_TRUE(state.cancel->load()) << "a refused start leaves the cancel in force";
  }
  EXPECT_FALSE(state.running->load());
  EXPECT_TRUE(take_job_slot(state, 5).ok());
}

// Arrival order decides, not the order in which starts and cancels are
// carried out: a start that waited in the queue behind a later cancel is
// cancelled when it takes the slot; a cancel never reaches a job started
// after it.
TEST(JobSlot, ACancelStopsTheJobsWhoseStartArrivedBeforeIt) {
  struct Step {
    char what;  // 's' start (takes the slot, the job then ends), 'r' start left running, 'c' cancel
    std::uint64_t arrival;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    bool cancelled;  // the flag as the last job started or ran
  };
  const std::vector<Row> rows = {
      {"cancel while the job runs", {{'r', 1}, {'c', 2}}, true},
      {"start queued behind a later cancel", {{'c', 2}, {'r', 1}}, true},
      {"start after the cancel", {{'c', 1}, {'r', 2}}, false},
      {"late cancel of an earlier job reaches no later one", {{'r', 3}, {'c', 2}}, false},
      {"the next start after an ended job and its cancel", {{'s', 1}, {'c', 2}, {'r', 3}}, false},
      {"two cancels, the start between them", {{'c', 1}, {'c', 3}, {'r', 2}}, true},
  };
  for (const auto& r : rows) {
    ScanState state;
    for (const auto& s : r.steps) {
      if (s.what == 'c') {
        cancel_jobs_before(state, s.arrival);
        continue;
      }
      ASSERT_TRUE(take_job_slot(state, s.arrival).ok()) << r.name;
      if (s.what == 's') state.running->store(false);
    }
    EXPECT_EQ(state.cancel->load(), r.cancelled) << r.name;
  }
}

}  // namespace
}  // namespace tolvy
