// What start-up claims: the descriptor limit, and the one-instance lock of a
// library (a second claim on the same folder is refused; a lock file that
// cannot be opened or taken, or a folder that cannot hold one, stops the
// start as well).
#include "startup/instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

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

TEST(Instance, ALibraryIsLockedOnceAndAnUnusableFolderStopsTheStart) {
  test::TempDir dir;
  const fs::path library = dir / "data" / "Tolvy";
  EXPECT_EQ(lock_library(library).outcome, LockOutcome::Taken);
  EXPECT_TRUE(fs::exists(library / kLockFileName));
  // Another claim on the same folder (a lock of its own) is refused.
  EXPECT_EQ(lock_library(library).outcome, LockOutcome::Held);
  // Another library is its own.
  EXPECT_EQ(lock_library(dir / "other").outcome, LockOutcome::Taken);
  // A data folder that is a file cannot hold the lock.
  test::write_file(dir / "plain", "x");
  EXPECT_EQ(lock_library(dir / "plain").outcome, LockOutcome::Unusable);
  EXPECT_NE(already_running_text(library).find(library.string()), std::string::npos);
}

// Sets or clears the immutable flag, which refuses writing even to root.
bool set_immutable(const fs::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST(Instance, ALockFileThatCannotBeOpenedOrTakenStopsEveryStart) {
  test::TempDir dir;
  test::write_file(dir / "target", "not a lock");
  struct Row {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: cannot be set up here
    std::string problem;
  };
  const Row rows[] = {
      {"a link to a file",
       [&](const fs::path& lock) {
         fs::create_symlink(dir / "target", lock);
         return true;
       },
       "Too many levels of symbolic links (os error 40)"},
      {"a dangling link",
       [&](const fs::path& lock) {
         fs::create_symlink(dir / "nowhere", lock);
         return true;
       },
       "Too many levels of symbolic links (os error 40)"},
      {"a folder", [](const fs::path& lock) { return fs::create_directory(lock); }, "Is a directory (os error 21)"},
      {"a named pipe", [](const fs::path& lock) { return ::mkfifo(lock.c_str(), 0600) == 0; }, "not a regular file"},
      {"a file that may not be written",
       [](const fs::path& lock) {
         test::write_file(lock, "");
         return set_immutable(lock, true);
       },
       "Operation not permitted (os error 1)"},
  };
  int n = 0;
  for (const auto& row : rows) {
    const fs::path library = dir / ("lib" + std::to_string(++n));
    fs::create_directories(library);
    const fs::path lock = library / kLockFileName;
    if (!row.make(lock)) {
      std::cerr << "skipped (cannot be set up here): " << row.name << "\n";
      continue;
    }
    // Two starts, one after the other: neither gets in.
    for (int start = 0; start < 2; ++start) {
      const LibraryLock taken = lock_library(library);
      EXPECT_EQ(taken.outcome, LockOutcome::Unusable) << row.name;
      EXPECT_EQ(taken.problem, row.problem) << row.name;
    }
    const std::string text = unusable_lock_text(library, row.problem);
    EXPECT_NE(text.find(lock.string()), std::string::npos) << text;
    EXPECT_NE(text.find(row.problem), std::string::npos) << text;
    // Nothing else appeared in the data folder, and the link's target is as it was.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(library)) ++entries;
    EXPECT_EQ(entries, 1u) << row.name;
    if (fs::is_regular_file(fs::symlink_status(lock))) set_immutable(lock, false);
  }
  EXPECT_EQ(test::read_file(dir / "target"), "not a lock");
}

}  // namespace
}  // namespace tolvy::startup
