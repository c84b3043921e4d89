/*
 * Each way of opening a folder ends in from_descriptor, which turns a raw descriptor into an owned
 * directory stream or records the error number. Listing and entry metadata then work through that
 * one stream and its descriptor, so they keep to the same folder even if its path is renamed.
 * Those calls need an object that is open.
 */
#include "paths/folder_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvy::paths {
namespace {

EntryType type_from_listing(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR: return EntryType::Folder;
    case DT_REG: return EntryType::File;
    case DT_LNK: return EntryType::Link;
    case DT_UNKNOWN: return EntryType::Unknown;
    default: return EntryType::Other;
  }
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

OpenFolder OpenFolder::from_descriptor(int fd) {
  OpenFolder out;
  if (fd < 0) {
    // errno still belongs to the open call that produced the argument, so nothing may run in
    // between.
    out.error_ = errno;
    return out;
  }
  out.dir_.reset(fdopendir(fd));
  if (!out.dir_) {
    out.error_ = errno;
    // fdopendir takes ownership only on success; errno is saved first because close may change it.
    close(fd);
  }
  return out;
}

OpenFolder OpenFolder::open(const std::string& path) {
  // A NUL byte would silently shorten the path handed to the system.
  if (path.find('\0') != std::string::npos) {
    OpenFolder out;
    out.error_ = EINVAL;
    return out;
  }
  return from_descriptor(::open(path.c_str(), kFolderFlags));
}

OpenFolder OpenFolder::open_child(const std::string& name) const {
  return open_at(dirfd(dir_.get()), name);
}

OpenFolder OpenFolder::open_at(int parent, const std::string& name) {
  return from_descriptor(openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW));
}

// The stream is not rewound, so a second call does not list the folder again. The flag is only
// ever raised here; the caller clears it.
std::vector<FolderEntry> OpenFolder::read_entries(bool& incomplete) {
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells the two apart.
    errno = 0;
    const dirent* e = readdir(dir_.get());
    if (e == nullptr) {
      if (errno != 0) {
        incomplete = true;
        error_ = errno;
      }
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.push_back(FolderEntry{e->d_name, type_from_listing(e->d_type)});
  }
  return entries;
}

bool OpenFolder::stat_entry(const std::string& name, struct statx& st) const {
  return statx(dirfd(dir_.get()), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kEntryStatxMask, &st) == 0;
}

bool stat_path(const std::string& path, struct statx& st) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  return statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, kEntryStatxMask, &st) == 0;
}

EntryType entry_type_of(const struct statx& st) {
  if (S_ISDIR(st.stx_mode)) return EntryType::Folder;
  if (S_ISREG(st.stx_mode)) return EntryType::File;
  if (S_ISLNK(st.stx_mode)) return EntryType::Link;
  return EntryType::Other;
}

}  // namespace tolvy::paths
