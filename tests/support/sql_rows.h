// Query results as text for tests that compare a library's contents or
// schema: every row of a statement, its columns joined with "|". A failing
// statement fails the calling test through a GoogleTest expectation.
#pragma once

#include <string>
#include <vector>

#include "db/sqlite.h"

namespace tolvy::test {

using Rows = std::vector<std::string>;

// Every row of `sql`, columns joined with "|" (NULL as "NULL"); no rows when
// the statement does not prepare (the failure is reported to the test).
Rows rows(db::Connection& conn, const std::string& sql);

}  // namespace tolvy::test
