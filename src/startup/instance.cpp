#include "startup/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "paths/os_error.h"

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

LibraryLock lock_library(const std::filesystem::path& data_folder) {
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  const std::string path = (data_folder / kLockFileName).string();
  auto unusable = [](int errnum) { return LibraryLock{LockOutcome::Unusable, paths::os_error_text(errnum)}; };
  // Never closed: the lock lasts as long as the process, and ends with it
  // whatever way it ends. A link is not followed: a lock taken on whatever
  // it points to would not be the one another start looks at.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return unusable(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int why = errno;
    ::close(fd);
    return unusable(why);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return LibraryLock{LockOutcome::Unusable, "not a regular file"};
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LibraryLock{LockOutcome::Taken, {}};
  const int why = errno;
  ::close(fd);
  if (why == EWOULDBLOCK) return LibraryLock{LockOutcome::Held, {}};
  return unusable(why);
}

std::string already_running_text(const std::filesystem::path& data_folder) {
  return "Tolvy is already running on the library in " + data_folder.string() +
         "; this start changed nothing. Use the window that is open, or close it first.";
}

std::string unusable_lock_text(const std::filesystem::path& data_folder, const std::string& problem) {
  return "Tolvy cannot lock its library: the lock file " + (data_folder / kLockFileName).string() +
         " cannot be used (" + problem + "); this start changed nothing. Make it a plain file Tolvy may write, "
         "or remove it.";
}

}  // namespace tolvy::startup
