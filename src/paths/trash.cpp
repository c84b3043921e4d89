#include "paths/trash.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "paths/held_path.h"
#include "paths/os_error.h"

namespace tolvy::paths {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Names tried in one trash before giving up: "a.wav", "a.2.wav", ...
constexpr int kMaxNameTries = 1000;

Error no_trash(const std::string& original) {
  return err("Unable to find or create trash directory for " + original);
}

Error trash_failed(const std::string& original, int errnum) {
  return err("Unable to trash file " + original + ": " + os_error_text(errnum));
}

// Opens (creating with mode 0700 when absent) the folder `name` of `parent`;
// a link there is refused.
UniqueFd open_or_make(int parent, const char* name) {
  UniqueFd fd(::openat(parent, name, kDirFlags));
  if (fd.valid()) return fd;
  if (errno != ENOENT) return fd;
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return fd;
  return UniqueFd(::openat(parent, name, kDirFlags));
}

// A trash folder with its "files" and "info" open, and the folder that
// relative Path= values start from ("" for the home trash: absolute paths).
struct TrashDirs {
  UniqueFd files;
  UniqueFd info;
  std::optional<std::string> top;  // the topdir, when the trash lies in one
};

std::optional<TrashDirs> open_trash(UniqueFd trash, std::optional<std::string> top) {
  if (!trash.valid()) return std::nullopt;
  TrashDirs dirs{open_or_make(trash.get(), "files"), open_or_make(trash.get(), "info"), std::move(top)};
  if (!dirs.files.valid() || !dirs.info.valid()) return std::nullopt;
  return dirs;
}

std::string data_home() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return std::string(h) + "/.local/share";
  return {};
}

// Opens the folder `path` (absolute), creating the missing ones; links on
// the way to the user's own data folder are the user's and are followed.
UniqueFd open_making(const std::string& path) {
  constexpr int kFollow = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  UniqueFd dir(::open("/", kFollow));
  for (auto part : path_components(path)) {
    if (!dir.valid()) break;
    const std::string name(part);
    UniqueFd next(::openat(dir.get(), name.c_str(), kFollow));
    if (!next.valid() && errno == ENOENT && ::mkdirat(dir.get(), name.c_str(), 0700) == 0)
      next = UniqueFd(::openat(dir.get(), name.c_str(), kFollow));
    dir = std::move(next);
  }
  return dir;
}

// The home trash, when it lies on device `dev`.
std::optional<TrashDirs> home_trash(dev_t dev) {
  const std::string home = data_home();
  if (home.empty()) return std::nullopt;
  UniqueFd base = open_making(home);
  if (!base.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(base.get(), &st) != 0 || st.st_dev != dev) return std::nullopt;
  return open_trash(open_or_make(base.get(), "Trash"), std::nullopt);
}

// The path a descriptor names now (for the topdir's relative Path= values).
std::optional<std::string> path_of(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// The trash of the mount that holds `parent`: the highest folder above it on
// the same device is the topdir.
std::optional<TrashDirs> topdir_trash(int parent, dev_t dev) {
  UniqueFd top(::openat(parent, ".", kDirFlags & ~O_NOFOLLOW));
  if (!top.valid()) return std::nullopt;
  for (;;) {
    UniqueFd up(::openat(top.get(), "..", kDirFlags & ~O_NOFOLLOW));
    if (!up.valid()) break;
    struct stat a {}, b {};
    if (::fstat(up.get(), &a) != 0 || ::fstat(top.get(), &b) != 0) break;
    if (a.st_dev != dev || (a.st_ino == b.st_ino && a.st_dev == b.st_dev)) break;
    top = std::move(up);
  }
  const std::optional<std::string> top_path = path_of(top.get());
  if (!top_path) return std::nullopt;
  const std::string uid = std::to_string(::getuid());
  // $topdir/.Trash: an administrator's shared trash, sticky and never a link.
  UniqueFd shared(::openat(top.get(), ".Trash", kDirFlags));
  struct stat st {};
  if (shared.valid() && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0) {
    if (auto dirs = open_trash(open_or_make(shared.get(), uid.c_str()), top_path)) return dirs;
  }
  const std::string own = ".Trash-" + uid;
  UniqueFd mine = open_or_make(top.get(), own.c_str());
  if (!mine.valid() || ::fstat(mine.get(), &st) != 0 || st.st_uid != ::getuid()) return std::nullopt;
  return open_trash(std::move(mine), top_path);
}

bool keeps_in_uri(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '/': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

std::string uri_escape(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (keeps_in_uri(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string now_local() {
  const std::time_t t = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// The name in the trash for try `n`: the name itself, then "stem.n.ext".
std::string candidate(const std::string& name, int n) {
  if (n == 1) return name;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return static_cast<int>(::syscall(SYS_renameat2, from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE));
}

}  // namespace

Status trash_entry_at(int parent, const std::string& name, const std::string& original, FileIdentity expected) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return trash_failed(original, EINVAL);
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return trash_failed(original, errno);
  if (FileIdentity{st.st_dev, st.st_ino} != expected) return err("Unable to trash file " + original + ": " + kEntryChanged);

  std::optional<TrashDirs> dirs = home_trash(st.st_dev);
  if (!dirs) dirs = topdir_trash(parent, st.st_dev);
  if (!dirs) return no_trash(original);

  std::string recorded = original;
  if (dirs->top) {
    // Below a topdir the trash records paths relative to it.
    std::string top = *dirs->top;
    if (!top.empty() && top.back() != '/') top.push_back('/');
    if (top != "/" && original.starts_with(top)) recorded = original.substr(top.size());
  }
  const std::string info_text =
      "[Trash Info]\nPath=" + uri_escape(recorded) + "\nDeletionDate=" + now_local() + "\n";

  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string chosen = candidate(name, n);
    const std::string info_name = chosen + ".trashinfo";
    // The info file claims the name: O_EXCL makes two trashings never share it.
    UniqueFd info(::openat(dirs->info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                           0600));
    if (!info.valid()) {
      if (errno == EEXIST) continue;
      return trash_failed(original, errno);
    }
    if (!write_all(info.get(), info_text) || ::fsync(info.get()) != 0) {
      const int e = errno ? errno : EIO;
      ::unlinkat(dirs->info.get(), info_name.c_str(), 0);
      return trash_failed(original, e);
    }
    info = UniqueFd();
    if (rename_no_replace(parent, name, dirs->files.get(), chosen) == 0) {
      if (entry_identity(dirs->files.get(), chosen) == expected) return {};
      // Something swapped in after the check went instead: it goes back, and
      // its record with it (both stay, restorable, if it cannot go back).
      if (rename_no_replace(dirs->files.get(), chosen, parent, name) == 0)
        ::unlinkat(dirs->info.get(), info_name.c_str(), 0);
      return err("Unable to trash file " + original + ": " + kEntryChanged);
    }
    const int e = errno;
    ::unlinkat(dirs->info.get(), info_name.c_str(), 0);
    if (e == EEXIST) continue;  // a stray file without its info holds the name
    // EXDEV: another device; never copy, never delete instead.
    return trash_failed(original, e);
  }
  return trash_failed(original, EEXIST);
}

}  // namespace tolvy::paths
