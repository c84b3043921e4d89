#include "paths/trash_dirs.h"

#include <fcntl.h>
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace tolvy::paths {
namespace {

constexpr int kNoFollow = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFollow = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens the folder `name` of `parent` with `flags`, creating it with mode
// 0700 when nothing has that name. A dangling link is not replaced.
UniqueFd open_or_make(int parent, const char* name, int flags) {
  UniqueFd fd(::openat(parent, name, flags));
  if (fd.valid() || errno != ENOENT) return fd;
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return fd;
  return UniqueFd(::openat(parent, name, flags));
}

std::optional<TrashDir> open_trash(UniqueFd trash, std::optional<std::string> top) {
  if (!trash.valid()) return std::nullopt;
  TrashDir dir{open_or_make(trash.get(), "files", kNoFollow), open_or_make(trash.get(), "info", kNoFollow),
               std::move(top)};
  if (!dir.files.valid() || !dir.info.valid()) return std::nullopt;
  return dir;
}

// Which mount an open file lies on: its mount id where the kernel tells it,
// else its device (which cannot tell two mounts of one file system apart).
struct MountKey {
  dev_t dev = 0;
  std::optional<std::uint64_t> mount;
};

std::optional<MountKey> mount_key(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) != 0) return std::nullopt;
  MountKey key{makedev(sx.stx_dev_major, sx.stx_dev_minor), std::nullopt};
  if ((sx.stx_mask & STATX_MNT_ID) != 0) key.mount = sx.stx_mnt_id;
  return key;
}

bool same_mount(int a, int b) {
  const auto ka = mount_key(a);
  const auto kb = mount_key(b);
  if (!ka || !kb || ka->dev != kb->dev) return false;
  return !ka->mount || !kb->mount || *ka->mount == *kb->mount;
}

bool same_file(int a, int b) {
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string data_home() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return std::string(h) + "/.local/share";
  return {};
}

// Opens the folder `path` (absolute), creating the missing ones; links on
// the way to the user's own data folder are the user's and are followed.
UniqueFd open_making(const std::string& path) {
  UniqueFd dir(::open("/", kFollow));
  for (auto part : path_components(path)) {
    if (!dir.valid()) break;
    dir = open_or_make(dir.get(), std::string(part).c_str(), kFollow);
  }
  return dir;
}

// A folder of `uid` that nobody else may write to.
bool owned_and_private(int fd, uid_t uid) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<std::string> path_of_fd(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<TrashDir> home_trash_for(int parent) {
  const std::string home = data_home();
  if (home.empty()) return std::nullopt;
  UniqueFd base = open_making(home);
  if (!base.valid()) return std::nullopt;
  // "Trash" itself may be the user's link to a folder elsewhere; below it
  // nothing is followed.
  auto dir = open_trash(open_or_make(base.get(), "Trash", kFollow), std::nullopt);
  if (!dir || !same_mount(dir->files.get(), parent)) return std::nullopt;
  return dir;
}

UniqueFd mount_root_of(int dir) {
  UniqueFd top(::openat(dir, ".", kFollow));
  while (top.valid()) {
    UniqueFd up(::openat(top.get(), "..", kFollow));
    if (!up.valid() || same_file(up.get(), top.get()) || !same_mount(up.get(), top.get())) break;
    top = std::move(up);
  }
  return top;
}

bool topdir_trash_allowed(const std::string& mount_path) {
  GUnixMountEntry* entry = g_unix_mount_at(mount_path.c_str(), nullptr);
  if (entry == nullptr) entry = g_unix_mount_for(mount_path.c_str(), nullptr);
  if (entry == nullptr) return false;
  const bool internal = g_unix_mount_is_system_internal(entry);
  g_unix_mount_free(entry);
  return !internal;
}

std::optional<TrashDir> topdir_trash(int top, const std::string& top_path, uid_t uid) {
  const std::string id = std::to_string(uid);
  // $topdir/.Trash: an administrator's shared trash, a sticky folder and
  // never a link; our folder in it must be ours alone.
  UniqueFd shared(::openat(top, ".Trash", kNoFollow));
  struct stat st {};
  if (shared.valid() && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0) {
    UniqueFd mine = open_or_make(shared.get(), id.c_str(), kNoFollow);
    if (mine.valid() && owned_and_private(mine.get(), uid)) {
      if (auto dir = open_trash(std::move(mine), top_path)) return dir;
    }
  }
  const std::string own = ".Trash-" + id;
  UniqueFd mine = open_or_make(top, own.c_str(), kNoFollow);
  if (!mine.valid() || !owned_and_private(mine.get(), uid)) return std::nullopt;
  return open_trash(std::move(mine), top_path);
}

std::optional<TrashDir> find_trash(int parent, dev_t dev) {
  if (auto home = home_trash_for(parent)) {
    struct stat st {};
    if (::fstat(home->files.get(), &st) == 0 && st.st_dev == dev) return home;
  }
  UniqueFd top = mount_root_of(parent);
  struct stat st {};
  if (!top.valid() || ::fstat(top.get(), &st) != 0 || st.st_dev != dev) return std::nullopt;
  const auto top_path = path_of_fd(top.get());
  if (!top_path || !topdir_trash_allowed(*top_path)) return std::nullopt;
  return topdir_trash(top.get(), *top_path, ::geteuid());
}

}  // namespace tolvy::paths
