// The settings commands: key/value settings in the library, the path of the
// library file and the window theme. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>

#include "app/state.h"
#include "util/result.h"

namespace tolvy::commands {

// Full path of library.db; nothing is created or tested on disk.
std::string get_db_path(App& app);
// The stored value, or nullopt when the key has no row.
Result<std::optional<std::string>> get_setting(const std::string& key, AppDb& db);
Status set_setting(const std::string& key, const std::string& value, AppDb& db);
// "dark", "light", anything else follows the system.
Status set_window_theme(const std::string& theme, App& app);

}  // namespace tolvy::commands
