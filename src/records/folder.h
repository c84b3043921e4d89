// The folder library's records: source folders, the add-folder answer and
// exclusions. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvy {

struct FolderDto {
  std::int64_t id = 0;
  std::string path;
  std::int64_t added_at = 0;
};

// The answer of add_folder; which keys follow "kind" depends on the kind.
struct AddFolderResult {
  enum class Kind { Added, Inside, InsideRestored };
  Kind kind = Kind::Added;
  std::int64_t folder_id = 0;
  std::vector<std::string> absorbed;  // Added only
  std::string root_path;              // Inside and InsideRestored only
  std::string path;                   // Inside and InsideRestored only
};

struct ExcludedFolderDto {
  std::string path;
  std::int64_t excluded_at = 0;
  bool exists_on_disk = false;
};

}  // namespace tolvy
