#include "folders/listing.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "paths/byte_names.h"
#include "paths/folder_reader.h"
#include "paths/os_error.h"
#include "paths/trash_places.h"

namespace tolvy::folders {

using paths::EntryType;

Result<FolderListing> list_folder(const std::string& folder_text, const std::string& prefix) {
  FolderListing out;
  paths::OpenFolder dir = paths::OpenFolder::open(paths::disk_from_stored(folder_text));
  if (!dir.is_open()) {
    if (dir.error() == ENOENT) {
      out.found = false;
      return out;
    }
    return err(paths::os_error_text(dir.error()));
  }
  // The rest of a folder that cannot be read to its end is one unreadable
  // entry; what was read so far stands.
  bool incomplete = false;
  const std::vector<paths::FolderEntry> entries = dir.read_entries(incomplete);
  const auto home_trash = paths::home_trash_folder();
  std::optional<bool> dir_is_root;
  for (const auto& e : entries) {
    EntryType type = e.type;
    if (type == EntryType::Unknown) {
      // Some file systems leave the type to stat.
      struct statx st {};
      if (!dir.stat_entry(e.name, st)) {
        ++out.unreadable;
        continue;
      }
      type = paths::entry_type_of(st);
    }
    if (type == EntryType::Folder) {
      // A Trash folder is no part of the library: not shown, and what the
      // library still lists in it counts as gone.
      const auto id = home_trash ? paths::entry_identity(dir.descriptor(), e.name) : std::nullopt;
      if (paths::is_trash_child(dir.descriptor(), e.name, id, home_trash, dir_is_root)) continue;
    }
    std::string path = prefix + paths::stored_from_disk(e.name);
    if (type == EntryType::Folder) {
      out.dirs.push_back(std::move(path));
    } else {
      out.others.insert(std::move(path));
    }
  }
  if (incomplete) ++out.unreadable;
  return out;
}

bool is_existing_file(const std::string& path_text) {
  const std::string path = paths::disk_from_stored(path_text);
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return false;
  // A file in a Trash folder was deleted, whatever the library says.
  return !paths::trash_holding_path(path, paths::home_trash_folder());
}

}  // namespace tolvy::folders
