// A temporary home for tests that reach the real freedesktop Trash through
// GIO. GLib reads HOME and XDG_DATA_HOME once per process, so a test file
// shares one home, set before the first GIO call by a GoogleTest global
// environment; it lies on the same file system as the test folders, so GIO
// uses the home Trash. There is no session bus and no display: nothing may
// reach a real desktop.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp.h"

namespace tolvy::test {

struct TrashHome {
  TempDir dir;
  ScopedEnv home{"HOME", dir.str()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()};
  ScopedEnv display{"DISPLAY", ""};
  // The Trash folder, with its "files" and "info" below it.
  std::filesystem::path trash() const { return dir / "data" / "Trash"; }
};

// Registers the global environment that builds the home before the first
// test of the process and removes it after the last; call once per test
// file, at namespace scope. Returns a non-null token to keep the call alive.
const void* register_trash_home();

// The process's home; only while the tests run.
const TrashHome& trash_home();

// Runs `body` in a child process with a private mount namespace in which
// each folder of `volumes` (existing, empty) holds a fresh ramfs: a mount of
// its own, of a file system GIO does not judge system-internal (a bind mount
// or a tmpfs it does), seen by the child and the tools it runs and by nobody
// else. Returns the body's answer ("" for success, else what went wrong), or
// nullopt when this machine does not let the test make a mount namespace.
std::optional<std::string> in_private_mounts(const std::vector<std::filesystem::path>& volumes,
                                             const std::function<std::string()>& body);

// Runs `body` in a child process as the user `uid` and group `gid`, with no
// supplementary groups and no privilege left, so that folder modes hold for
// it as for any user. Returns the body's answer ("" for success, else what
// went wrong).
std::string as_user(uid_t uid, gid_t gid, const std::function<std::string()>& body);

// Runs a shell command in folder `cwd` with `input` on its standard input;
// its exit status and what it printed (both streams).
struct ToolRun {
  int status = -1;
  std::string output;
};
ToolRun run_tool(const std::string& command, const std::filesystem::path& cwd, const std::string& input = "");

}  // namespace tolvy::test
