// Statements built at run time: the condition texts with anonymous "?"
// placeholders and the values they bind, kept side by side in the order the
// placeholders appear, so no text from the page ever becomes SQL. Plain
// values; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/sqlite.h"

namespace tolvy::catalogue {

// A bound value: INTEGER, REAL or TEXT.
using SqlValue = std::variant<std::int64_t, double, std::string>;

struct SqlParts {
  std::vector<std::string> conditions;
  std::vector<SqlValue> params;

  // The conditions joined with " AND " (empty when there is none).
  std::string joined() const;
};

// Binds `params` to placeholders 1, 2, ... of `st`; a failure surfaces at the
// first step, as the wrapper does for every bind.
void bind_in_order(db::Statement& st, const std::vector<SqlValue>& params);

}  // namespace tolvy::catalogue
