// What the folder tree reads from disk: the entries of one folder, sorted
// into real sub-folders and everything else, and whether a file stands at a
// path. Symbolic links are never taken for folders: a link to a folder counts
// among the other entries and is neither listed nor descended into. A Trash
// folder (the home Trash, ".Trash" or ".Trash-$uid" at a mount root) is
// neither: what lies in it counts as gone. Reads the
// file system only; safe from any thread, meant to run without the AppDb lock.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "util/result.h"

namespace tolvy::folders {

struct FolderListing {
  bool found = true;                           // false: the folder does not exist
  std::vector<std::string> dirs;               // real sub-folders, in listing order
  std::unordered_set<std::string> others;      // files, links and anything else
  std::size_t unreadable = 0;                  // entries the listing could not read
};

// Lists the folder whose stored text is `folder`; each entry's path is
// `prefix` followed by the stored text of its name (paths::stored_from_disk,
// so a name that is not UTF-8 keeps its own text). A folder that does not
// exist gives an empty listing with found false; any other failure to open
// it is the system's error text.
Result<FolderListing> list_folder(const std::string& folder, const std::string& prefix);

// True when something other than a folder or a symbolic link stands at the
// stored path `path` (the link itself is looked at) outside every Trash
// folder; false also when it cannot be read.
bool is_existing_file(const std::string& path);

}  // namespace tolvy::folders
