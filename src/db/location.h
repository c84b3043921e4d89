// Where the library lives: the data folder under the user's data home and
// the database file in it, plus the legacy location a former product name
// used. Pure look-ups of the environment; safe to call from any thread.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace tolvy::db {

inline constexpr const char* kDataFolderName = "Tolvy";
inline constexpr const char* kLegacyFolderName = "Wendrake";
inline constexpr const char* kDatabaseFileName = "library.db";
// The product's own message; keep it in Russian, word for word.
inline constexpr const char* kNoHomeFolder = "Не удалось определить домашнюю директорию";

// $XDG_DATA_HOME/Tolvy, or $HOME/.local/share/Tolvy when XDG_DATA_HOME is
// unset, empty or relative; "{kNoHomeFolder}: ..." when neither gives a
// folder. The folder is not created.
Result<std::filesystem::path> data_dir();
// data_dir()/library.db.
Result<std::filesystem::path> database_path();
// The legacy database beside a data folder: parent/Wendrake/library.db.
std::filesystem::path legacy_database_path(const std::filesystem::path& data_folder);

}  // namespace tolvy::db
