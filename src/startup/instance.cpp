#include "startup/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tolvy::startup {

unsigned long raise_descriptor_limit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return static_cast<unsigned long>(lim.rlim_cur);
}

LockOutcome lock_library(const std::filesystem::path& data_folder) {
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  const std::string path = (data_folder / kLockFileName).string();
  // Never closed: the lock lasts as long as the process, and ends with it
  // whatever way it ends.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockOutcome::Unusable;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::Taken;
  const int why = errno;
  ::close(fd);
  return why == EWOULDBLOCK ? LockOutcome::Held : LockOutcome::Unusable;
}

std::string already_running_text(const std::filesystem::path& data_folder) {
  return "Tolvy is already running on the library in " + data_folder.string() +
         "; this start changed nothing. Use the window that is open, or close it first.";
}

}  // namespace tolvy::startup
