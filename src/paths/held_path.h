// Reaching a file-system entry without following links, so that a deletion
// acts on exactly the entry that was checked: every folder on the way is
// opened from its parent's descriptor with O_NOFOLLOW | O_DIRECTORY, and the
// entry is then removed or moved relative to the last folder's descriptor.
// A folder swapped for a link between a check and the removal makes the walk
// fail instead of following the link. Safe from any thread; reads the disk.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvy::paths {

// An owned file descriptor, closed when the object goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Which file an entry is: device and inode.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names, links followed; nullopt when it cannot
// be read.
std::optional<FileIdentity> identity_of(const std::string& path);

// An entry held by its parent folder's descriptor and its name.
struct HeldEntry {
  UniqueFd parent;
  std::string name;
};

// A folder the walk must pass through as a given file: after `depth`
// components below the root the folder reached must be `identity`.
struct WalkCheck {
  std::size_t depth = 0;
  FileIdentity identity;
};

// The folders of an absolute path, from the root down, none of them a link.
// Refuses (with "Invalid argument (os error 22)") a relative path, the root
// itself and "." or ".." components; otherwise the os_error_text of the
// first opening that failed ("Too many levels of symbolic links" for a
// folder that is now a link). With `check`, a folder at that depth that is
// not the expected one is refused with "No such file or directory".
Result<HeldEntry> hold_entry(std::string_view path, const std::optional<WalkCheck>& check = std::nullopt);

// The components of an absolute path, empty ones dropped.
std::vector<std::string_view> path_components(std::string_view path);

// The text a removal answers when the entry found is no longer the one that
// was checked.
inline constexpr const char* kEntryChanged = "it was replaced on disk after it was checked";

// The identity of the entry `name` of `parent`, a link not followed;
// nullopt when it cannot be read.
std::optional<FileIdentity> entry_identity(int parent, const std::string& name);

// Removes the folder `name` of `parent` and everything in it, opening each
// folder below without following links (a link met inside is removed, never
// followed). What went before a failure stays removed; the error is the
// os_error_text of the first failure. Anything but a folder is refused
// untouched with "Not a directory". With `expected`, a folder that is not
// that one is refused untouched with kEntryChanged: its contents are removed
// through the descriptor that was checked.
Status remove_tree_at(int parent, const std::string& name,
                      const std::optional<FileIdentity>& expected = std::nullopt);

// Unlinks the entry `name` of `parent` only when it is `expected`: there is
// no unlink by identity, so the entry is first moved aside under a private
// name in the same folder (never replacing anything), checked there, and
// only then unlinked; anything else found is put back and refused with
// kEntryChanged. Otherwise the os_error_text of the failure.
Status remove_file_at(int parent, const std::string& name, FileIdentity expected);

}  // namespace tolvy::paths
