/*
 * Joins the conditions into one AND chain and binds the values by position, which relies on both
 * lists having been filled in step.
 */
#include "catalogue/sql_parts.h"

namespace tolvy::catalogue {

std::string SqlParts::joined() const {
  std::string out;
  for (const auto& c : conditions) {
    if (!out.empty()) out += " AND ";
    out += c;
  }
  return out;
}

void bind_in_order(db::Statement& st, const std::vector<SqlValue>& params) {
  int index = 0;
  for (const auto& v : params) {
    // SQLite numbers placeholders from 1, so the index is raised before the bind.
    ++index;
    std::visit([&](const auto& value) { st.bind(index, value); }, v);
  }
}

}  // namespace tolvy::catalogue
