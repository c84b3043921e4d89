// What the process claims at start, before any host or library opens: the
// descriptor limit raised as far as it may go (every client of the loopback
// host costs one), and the one-instance lock of a library (an advisory lock
// on a file in the data folder, held until the process ends, so a second
// start on the same library stops before it reads or writes anything). A
// lock file that cannot be opened or taken stops the start as well: an
// instance that cannot prove it is alone must not open the library.
#pragma once

#include <filesystem>
#include <string>

namespace tolvy::startup {

inline constexpr const char* kLockFileName = "tolvy.lock";

// Raises the soft limit of open descriptors to the hard limit; returns the
// soft limit in force afterwards.
unsigned long raise_descriptor_limit();

enum class LockOutcome {
  Taken,     // this process owns the library now
  Held,      // another process owns it: stop
  Unusable,  // the lock file cannot be opened or locked (a link, a folder,
             // no permission, no data folder): stop
};

struct LibraryLock {
  LockOutcome outcome = LockOutcome::Unusable;
  std::string problem;  // Unusable: the system's error text
};

// Takes the lock of the library in `data_folder` (made when missing) for the
// rest of the process's life. The lock file is opened without following a
// link and must be a regular file.
LibraryLock lock_library(const std::filesystem::path& data_folder);

// The text a second start prints: names the folder whose library is in use.
std::string already_running_text(const std::filesystem::path& data_folder);

// The text a start prints when the lock file is unusable: names the file and
// what is wrong with it.
std::string unusable_lock_text(const std::filesystem::path& data_folder, const std::string& problem);

}  // namespace tolvy::startup
