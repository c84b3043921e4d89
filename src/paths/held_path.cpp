/*
 * Removal and walking both rest on descriptors plus device and inode numbers, because a path can
 * name something else from one call to the next. hold_entry steps down from "/" one folder at a
 * time and hands back the parent's descriptor with the last name. The removal functions take such
 * a parent and name, compare identities where one is expected, and act relative to that
 * descriptor. Failures travel as error text, so errno is read before another call can change it.
 */
#include "paths/held_path.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "paths/folder_reader.h"
#include "paths/os_error.h"

namespace tolvy::paths {
namespace {

// O_PATH gives a handle for walking without needing read permission on the folder itself.
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Error os_failure(int errnum) { return err(os_error_text(errnum)); }

// The kernel tests for an existing target and renames in one step, failing with EEXIST, so no
// other entry can be overwritten in between.
int rename_no_replace(int dir, const char* from, const char* to) {
  return static_cast<int>(::syscall(SYS_renameat2, dir, from, dir, to, RENAME_NOREPLACE));
}

// A name no one else chooses: hidden, and random enough never to meet one.
std::string aside_name() {
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  // getrandom may be interrupted or deliver fewer bytes than asked, so the loop continues from
  // what has arrived.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::string name = ".tolvy-removing-";
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  return name;
}

}  // namespace

std::optional<FileIdentity> entry_identity(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

Status remove_file_at(int parent, const std::string& name, FileIdentity expected) {
  // An entry that cannot be read gives nullopt, which differs from any identity, so a missing file
  // is also answered with kEntryChanged.
  if (entry_identity(parent, name) != expected) return err(kEntryChanged);
  std::string aside;
  for (int tries = 0;; ++tries) {
    aside = aside_name();
    if (rename_no_replace(parent, name.c_str(), aside.c_str()) == 0) break;
    // Only a name already taken is worth another draw; after nine attempts in all, EEXIST is
    // returned too.
    if (errno != EEXIST || tries >= 8) return os_failure(errno);
  }
  // The rename moves whatever holds the name at that moment, which may differ from what the first
  // check saw, so the identity is compared again under the new name.
  if (entry_identity(parent, aside) != expected) {
    // Whatever was swapped in goes back where it was found.
    (void)rename_no_replace(parent, aside.c_str(), name.c_str());
    return err(kEntryChanged);
  }
  if (::unlinkat(parent, aside.c_str(), 0) != 0) {
    // Saved because the rename back may overwrite errno.
    const int e = errno;
    (void)rename_no_replace(parent, aside.c_str(), name.c_str());
    return os_failure(e);
  }
  return {};
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

Result<HeldEntry> hold_entry(std::string_view path, const std::optional<WalkCheck>& check) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return os_failure(EINVAL);
  const auto parts = path_components(path);
  if (parts.empty()) return os_failure(EINVAL);
  for (auto part : parts)
    if (part == "." || part == "..") return os_failure(EINVAL);

  UniqueFd dir(::open("/", kWalkFlags));
  if (!dir.valid()) return os_failure(errno);
  // Depth counts components below the root: for "/a/b/c", 0 is "/", 1 is "a" and 2 is "b", while 3
  // is the entry and is compared after the loop. fstat on the held descriptor examines the very
  // folder the next step opens from.
  auto verify = [&](std::size_t depth) -> Status {
    if (!check || check->depth != depth) return {};
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return os_failure(errno);
    if (FileIdentity{st.st_dev, st.st_ino} != check->identity) return os_failure(ENOENT);
    return {};
  };
  TOLVY_TRY(verify(0));
  // Stops before the last component, which is never opened.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name(parts[i]);
    UniqueFd next(::openat(dir.get(), name.c_str(), kWalkFlags));
    if (!next.valid()) {
      // A link answers "Not a directory" here; say what it is.
      int e = errno;
      struct stat st {};
      if (e == ENOTDIR && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        e = ELOOP;
      return os_failure(e);
    }
    // O_PATH with O_NOFOLLOW may hand back the link itself: only a folder
    // is walked through.
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return os_failure(errno);
    if (S_ISLNK(st.st_mode)) return os_failure(ELOOP);
    if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
    // The assignment closes the folder above, so the walk holds at most two descriptors at once,
    // whatever the depth.
    dir = std::move(next);
    TOLVY_TRY(verify(i + 1));
  }
  // A check deeper than the parent concerns the entry itself.
  if (check && check->depth == parts.size()) {
    struct stat st {};
    if (::fstatat(dir.get(), std::string(parts.back()).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return os_failure(errno);
    if (FileIdentity{st.st_dev, st.st_ino} != check->identity) return os_failure(ENOENT);
  }
  // Without a check at the entry's own depth, nothing has looked at the last component, so it may
  // not exist.
  return HeldEntry{std::move(dir), std::string(parts.back())};
}

Status remove_tree_at(int parent, const std::string& name, const std::optional<FileIdentity>& expected) {
  OpenFolder folder = OpenFolder::open_at(parent, name);
  if (!folder.is_open()) {
    // O_NOFOLLOW on a link answers ELOOP: it is no folder to remove.
    const int e = folder.error() == ELOOP ? ENOTDIR : folder.error();
    return os_failure(e);
  }
  if (expected) {
    struct stat st {};
    if (::fstat(folder.descriptor(), &st) != 0) return os_failure(errno);
    if (FileIdentity{st.st_dev, st.st_ino} != *expected) return err(kEntryChanged);
  }
  bool incomplete = false;
  // The listing is complete before the first removal, so deleting cannot disturb it, and a read
  // error leaves the folder untouched.
  const std::vector<FolderEntry> entries = folder.read_entries(incomplete);
  if (incomplete) return os_failure(folder.error());

  const int dir = folder.descriptor();
  for (const FolderEntry& e : entries) {
    const std::string& entry = e.name;
    struct stat st {};
    if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the listing counts as removed.
      if (errno == ENOENT) continue;
      return os_failure(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      // Each level keeps its folder open during the recursion, so descriptors in use grow with the
      // depth of the tree.
      Status inner = remove_tree_at(dir, entry);
      if (inner.ok()) continue;
      // Swapped for a link or a file meanwhile: remove that entry itself.
      if (::unlinkat(dir, entry.c_str(), 0) == 0) continue;
      return inner;
    }
    if (::unlinkat(dir, entry.c_str(), 0) != 0 && errno != ENOENT) return os_failure(errno);
  }
  // This removes only an empty folder, so an entry added after the listing makes it fail instead
  // of being lost.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return os_failure(errno);
  return {};
}

}  // namespace tolvy::paths
