#include "paths/trash_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace tolvy::paths {
namespace {

// Passing a folder needs no right to list it: O_PATH opens it for the *at
// calls and fstat only.
constexpr int kPassDir = O_PATH | O_DIRECTORY | O_CLOEXEC;
// Deeper than any real tree: a walk that gets here is going round.
constexpr int kMaxDepth = 4096;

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

std::optional<FileIdentity> identity_of_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool same_file(int a, int b) {
  const auto ia = identity_of_fd(a);
  return ia && ia == identity_of_fd(b);
}

std::string_view last_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path of `below`, an open folder directly in the mount root `root`,
// when its name there is a topdir trash name.
std::optional<std::string> topdir_trash_at(int root, int below) {
  const auto below_id = identity_of_fd(below);
  if (!below_id) return std::nullopt;
  auto named = [&](const std::string& name) {
    return is_topdir_trash_name(name) && entry_identity(root, name) == below_id;
  };
  if (const auto path = path_of_fd(below); path && named(std::string(last_name(*path)))) return path;
  // The name the descriptor no longer tells (renamed, or no /proc): the two
  // a trash of ours can have.
  const auto root_path = path_of_fd(root).value_or("");
  const std::string prefix = root_path == "/" ? "/" : root_path + "/";
  for (const std::string& name : {std::string(".Trash"), ".Trash-" + std::to_string(::geteuid())}) {
    if (named(name)) return prefix + name;
  }
  return std::nullopt;
}

}  // namespace

std::string data_home() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return std::string(h) + "/.local/share";
  return {};
}

std::optional<FileIdentity> home_trash_folder() {
  const std::string home = data_home();
  if (home.empty()) return std::nullopt;
  struct stat st {};
  if (::stat((home + "/Trash").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool is_topdir_trash_name(std::string_view name) {
  if (name == ".Trash") return true;
  constexpr std::string_view kPrefix = ".Trash-";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return false;
  for (char c : name.substr(kPrefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

bool same_mount(int a, int b) {
  const auto ka = mount_key(a);
  const auto kb = mount_key(b);
  if (!ka || !kb || ka->dev != kb->dev) return false;
  return !ka->mount || !kb->mount || *ka->mount == *kb->mount;
}

std::optional<bool> is_mount_root(int dir) {
  const UniqueFd up(::openat(dir, "..", kPassDir));
  if (!up.valid()) return std::nullopt;
  return same_file(up.get(), dir) || !same_mount(up.get(), dir);
}

bool is_trash_child(int dir, std::string_view name, const std::optional<FileIdentity>& child,
                    const std::optional<FileIdentity>& home, std::optional<bool>& dir_is_root) {
  if (home && child == home) return true;
  if (!is_topdir_trash_name(name)) return false;
  if (!dir_is_root) dir_is_root = is_mount_root(dir).value_or(false);
  return *dir_is_root;
}

std::optional<std::string> path_of_fd(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

MountWalk walk_to_mount_root(int dir, const std::optional<FileIdentity>& home) {
  MountWalk out;
  UniqueFd cur(::openat(dir, ".", kPassDir));
  if (!cur.valid()) {
    out.error = errno;
    return out;
  }
  UniqueFd below;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (!out.trash && home && identity_of_fd(cur.get()) == home) out.trash = path_of_fd(cur.get()).value_or("Trash");
    UniqueFd up(::openat(cur.get(), "..", kPassDir));
    if (!up.valid()) {
      // Never a guess: a folder part-way up is no mount root.
      out.error = errno;
      return out;
    }
    if (same_file(up.get(), cur.get()) || !same_mount(up.get(), cur.get())) {
      if (!out.trash && below.valid()) out.trash = topdir_trash_at(cur.get(), below.get());
      out.root = std::move(cur);
      return out;
    }
    below = std::move(cur);
    cur = std::move(up);
  }
  out.error = ELOOP;
  return out;
}

std::optional<std::string> trash_holding(int parent, const std::string& name, const std::optional<FileIdentity>& home) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    // A folder may be a Trash itself.
    const UniqueFd folder(::openat(parent, name.c_str(), kPassDir | O_NOFOLLOW));
    if (folder.valid()) return walk_to_mount_root(folder.get(), home).trash;
  }
  return walk_to_mount_root(parent, home).trash;
}

std::optional<std::string> trash_holding_path(const std::string& path, const std::optional<FileIdentity>& home) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  std::string_view folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  const std::string name(last_name(folder));
  folder.remove_suffix(name.size());
  if (name.empty()) return std::nullopt;
  const UniqueFd parent(::open(folder.empty() ? "/" : std::string(folder).c_str(), kPassDir));
  if (!parent.valid()) return std::nullopt;
  return trash_holding(parent.get(), name, home);
}

}  // namespace tolvy::paths
