#include "paths/trash_dirs.h"

#include <fcntl.h>
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paths/os_error.h"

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

Result<TrashDir> find_trash(int parent, dev_t dev) {
  if (auto home = home_trash_for(parent)) {
    struct stat st {};
    if (::fstat(home->files.get(), &st) == 0 && st.st_dev == dev) return std::move(*home);
  }
  const MountWalk walk = walk_to_mount_root(parent, std::nullopt);
  struct stat st {};
  if (!walk.root.valid() || ::fstat(walk.root.get(), &st) != 0 || st.st_dev != dev)
    return err("the root of its mount cannot be reached (" + os_error_text(walk.error ? walk.error : EXDEV) + ")");
  const auto top_path = path_of_fd(walk.root.get());
  if (!top_path) return err("the root of its mount cannot be named");
  if (!topdir_trash_allowed(*top_path))
    return err(*top_path + " is a system mount, which has no trash folder, and the home Trash is on another one");
  const uid_t uid = ::geteuid();
  if (auto dir = topdir_trash(walk.root.get(), *top_path, uid)) return std::move(*dir);
  const std::string top = *top_path == "/" ? "" : *top_path;
  const std::string id = std::to_string(uid);
  return err("neither " + top + "/.Trash/" + id + " nor " + top + "/.Trash-" + id + " can be used");
}

}  // namespace tolvy::paths
