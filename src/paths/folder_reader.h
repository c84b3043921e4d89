// Reading folders on disk through descriptors, for the scan's walk and the
// folder tree alike: the entries of one folder with the type its listing
// gives, sub-folders opened without following a link, and an entry's
// metadata taken from the entry itself, never from a link's target. Names are
// the exact bytes on disk; stored_from_disk makes their stored text. An
// OpenFolder belongs to one thread at a time; any number may be open at once.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvy::paths {

// What the listing says an entry is; Unknown where the file system leaves
// the type to stat.
enum class EntryType { Folder, File, Link, Other, Unknown };

struct FolderEntry {
  std::string name;  // the bytes on disk
  EntryType type = EntryType::Unknown;
};

// What stat_entry and stat_path ask for: type and mode, size, modification
// and birth time.
inline constexpr unsigned kEntryStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

class OpenFolder {
 public:
  // Opens the folder at the disk path `path`; a link naming a folder is
  // followed. Not open on failure, with the system's error number.
  static OpenFolder open(const std::string& path);
  // Opens the sub-folder `name` of this one without following a link: a
  // link or a file there fails with ENOTDIR (ELOOP on some kernels).
  OpenFolder open_child(const std::string& name) const;
  // The same below a folder held only as a descriptor (`parent` stays open
  // and stays the caller's).
  static OpenFolder open_at(int parent, const std::string& name);

  bool is_open() const { return dir_ != nullptr; }
  // The errno of a failed open, or of the read that cut the last listing
  // short; 0 otherwise.
  int error() const { return error_; }
  // The open folder's descriptor, for the *at calls; owned by this object.
  int descriptor() const { return dirfd(dir_.get()); }

  // Every entry but "." and "..", in listing order. `incomplete` is set when
  // the listing stopped at a read error; the entries read before it stand.
  std::vector<FolderEntry> read_entries(bool& incomplete);

  // The metadata of the entry `name` itself (a link is not followed, nothing
  // is mounted); false when it cannot be read.
  bool stat_entry(const std::string& name, struct statx& st) const;

 private:
  struct Closer {
    void operator()(DIR* d) const { closedir(d); }
  };
  static OpenFolder from_descriptor(int fd);

  std::unique_ptr<DIR, Closer> dir_;
  int error_ = 0;
};

// The metadata of the disk path `path`, a link followed, nothing mounted;
// false when it cannot be read or the path holds a NUL byte.
bool stat_path(const std::string& path, struct statx& st);

// The type that metadata from stat_entry or stat_path gives.
EntryType entry_type_of(const struct statx& st);

}  // namespace tolvy::paths
