#include "db/string_rows.h"

#include "paths/utf8.h"

namespace tolvy::db {

std::vector<std::string> collect_string_rows(db::Statement& st) {
  std::vector<std::string> out;
  // A failing step ends the list quietly: what was read stands.
  (void)for_each_row(st, [&](db::Statement& row) -> Status {
    auto text = row.get_text(0);
    if (text.ok() && paths::is_valid_utf8(text.value())) out.push_back(std::move(text).value());
    return {};
  });
  return out;
}

}  // namespace tolvy::db
