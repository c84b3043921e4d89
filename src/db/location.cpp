#include "db/location.h"

#include <cstdlib>
#include <string>

namespace tolvy::db {

namespace {

// An environment variable's value, or empty when unset.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

Result<std::filesystem::path> data_dir() {
  // The base-directory rules: a relative XDG_DATA_HOME is invalid and ignored.
  const std::filesystem::path xdg = env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.is_absolute()) return xdg / kDataFolderName;
  const std::string home = env("HOME");
  if (home.empty()) return err(std::string(kNoHomeFolder) + ": HOME is not set");
  return std::filesystem::path(home) / ".local" / "share" / kDataFolderName;
}

Result<std::filesystem::path> database_path() {
  TOLVY_ASSIGN(const auto folder, data_dir());
  return folder / kDatabaseFileName;
}

std::filesystem::path legacy_database_path(const std::filesystem::path& data_folder) {
  return data_folder.parent_path() / kLegacyFolderName / kDatabaseFileName;
}

}  // namespace tolvy::db
