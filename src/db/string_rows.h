// Reading one text column of a query into a list. Uses the caller's
// connection: call it while holding the AppDb lock.
#pragma once

#include <string>
#include <vector>

#include "db/sqlite.h"

namespace tolvy::db {

// Column 0 of every row as text, in row order. A row whose value is not
// valid UTF-8 text is left out; a failing step ends the list.
std::vector<std::string> collect_string_rows(db::Statement& st);

}  // namespace tolvy::db
