#include "folders/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "paths/os_error.h"
#include "paths/byte_names.h"

namespace tolvy::folders {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

enum class EntryKind { Folder, Other, Unreadable };

EntryKind kind_of(DIR* dir, const dirent& e) {
  switch (e.d_type) {
    case DT_DIR: return EntryKind::Folder;
    case DT_UNKNOWN: break;  // some file systems leave the type to stat
    default: return EntryKind::Other;
  }
  struct stat st {};
  if (fstatat(dirfd(dir), e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Unreadable;
  return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

}  // namespace

Result<FolderListing> list_folder(const std::string& folder_text, const std::string& prefix) {
  FolderListing out;
  const std::string folder = paths::disk_from_stored(folder_text);
  // A NUL byte would silently shorten the name handed to the system.
  if (folder.find('\0') != std::string::npos) return err(paths::os_error_text(EINVAL));
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) {
    const int e = errno;
    if (e == ENOENT) {
      out.found = false;
      return out;
    }
    return err(paths::os_error_text(e));
  }
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir.get());
    if (e == nullptr) {
      // The rest of the folder cannot be read; what was read so far stands.
      if (errno != 0) ++out.unreadable;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string path = prefix + paths::stored_from_disk(e->d_name);
    switch (kind_of(dir.get(), *e)) {
      case EntryKind::Folder: out.dirs.push_back(std::move(path)); break;
      case EntryKind::Other: out.others.insert(std::move(path)); break;
      case EntryKind::Unreadable: ++out.unreadable; break;
    }
  }
  return out;
}

bool is_existing_file(const std::string& path_text) {
  const std::string path = paths::disk_from_stored(path_text);
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

}  // namespace tolvy::folders
