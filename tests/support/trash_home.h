// A temporary home for tests that reach the real freedesktop Trash through
// GIO. GLib reads HOME and XDG_DATA_HOME once per process, so a test file
// shares one home, set before the first GIO call by a GoogleTest global
// environment; it lies on the same file system as the test folders, so GIO
// uses the home Trash. There is no session bus and no display: nothing may
// reach a real desktop.
#pragma once

#include <filesystem>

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

}  // namespace tolvy::test
