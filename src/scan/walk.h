// The scan's directory walk: every WAV file below an area, depth first, with
// size and times taken from the directory listing (statx against the open
// folder, no file is opened). Excluded folders are pruned, and so are Trash
// folders (the home Trash, ".Trash" and ".Trash-$uid" at a mount root: what
// lies there was deleted); symbolic links inside the area are never followed
// or collected, unreadable entries are counted and passed over. Reads the file system only; safe from any thread,
// meant to run without the AppDb lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvy::scan {

struct FoundFile {
  std::string path;                       // as the walk formed it: the exact bytes to open
  std::string path_text;                  // its stored text (paths::stored_from_disk), one per byte name
  std::uint64_t size = 0;                 // 0 when the metadata cannot be read
  std::optional<std::int64_t> mtime_ns;   // since 1970; none before 1970 or when unknown
  std::optional<std::int64_t> created_s;  // birth time in whole seconds; none when the file system has none
};

struct WalkResult {
  std::vector<FoundFile> files;  // in walk order
  std::uint64_t errors = 0;      // entries the walk could not read (the area itself included)
  std::uint64_t pruned = 0;      // entries left out because they lie in an excluded folder
};

// True when the name's extension (after its last dot; a name whose only dot
// is its first byte has none) is "wav" in any ASCII letter case.
bool has_wav_extension(std::string_view file_name);

// Walks the folder whose stored text is `area` (followed when it is itself a
// link) and collects its regular WAV files. An entry whose stored path lies
// in `excluded` is skipped and counted once; a skipped folder is not entered.
// A Trash folder is not entered either, nor counted; an area that is or lies
// in one yields nothing.
WalkResult walk_area(const std::string& area, const std::vector<std::string>& excluded);

}  // namespace tolvy::scan
