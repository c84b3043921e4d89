#include "paths/exists.h"

#include <sys/stat.h>

#include <cerrno>

#include "paths/os_error.h"

namespace tolvy::paths {
namespace {

Error check_error(const std::string& path, int errnum) {
  return err("Could not check the file '" + path + "': " + os_error_text(errnum));
}

}  // namespace

Result<bool> file_exists_on_disk(const std::string& path) {
  // A NUL byte would silently shorten the name handed to the system.
  if (path.find('\0') != std::string::npos) return check_error(path, EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  const int e = errno;
  // ENOTDIR: a regular file stands where a folder on the way should be, so
  // the file cannot exist either.
  if (e == ENOENT || e == ENOTDIR) return false;
  return check_error(path, e);
}

}  // namespace tolvy::paths
