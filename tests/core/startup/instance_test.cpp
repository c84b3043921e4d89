// What start-up claims: the descriptor limit, and the one-instance lock of a
// library (a second claim on the same folder is refused; an unusable folder
// lets start-up go on to report its own error).
#include "startup/instance.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>

#include "support/temp.h"

namespace tolvy::startup {
namespace {

namespace fs = std::filesystem;

TEST(Instance, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  const rlimit saved = lim;
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
  EXPECT_EQ(raise_descriptor_limit(), static_cast<unsigned long>(saved.rlim_max));
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  EXPECT_EQ(lim.rlim_cur, saved.rlim_max);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(Instance, ALibraryIsLockedOnceAndAnUnusableFolderIsLeftToStartUp) {
  test::TempDir dir;
  const fs::path library = dir / "data" / "Tolvy";
  EXPECT_EQ(lock_library(library), LockOutcome::Taken);
  EXPECT_TRUE(fs::exists(library / kLockFileName));
  // Another claim on the same folder (a lock of its own) is refused.
  EXPECT_EQ(lock_library(library), LockOutcome::Held);
  // Another library is its own.
  EXPECT_EQ(lock_library(dir / "other"), LockOutcome::Taken);
  // A data folder that is a file cannot hold the lock.
  test::write_file(dir / "plain", "x");
  EXPECT_EQ(lock_library(dir / "plain"), LockOutcome::Unusable);
  EXPECT_NE(already_running_text(library).find(library.string()), std::string::npos);
}

}  // namespace
}  // namespace tolvy::startup
