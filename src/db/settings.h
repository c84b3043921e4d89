// The settings table: one text value per key. Uses the caller's connection:
// call it while holding the AppDb lock.
#pragma once

#include <optional>
#include <string>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::db {

// The stored value, or nullopt when the key has no row.
Result<std::optional<std::string>> read_setting(Connection& conn, const std::string& key);
// Stores the value, replacing the key's earlier one.
Status write_setting(Connection& conn, const std::string& key, const std::string& value);

}  // namespace tolvy::db
