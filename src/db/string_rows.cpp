#include "db/string_rows.h"

#include "paths/utf8.h"

namespace tolvy::db {

std::vector<std::string> collect_string_rows(db::Statement& st) {
  std::vector<std::string> out;
  for (;;) {
    auto stepped = st.step();
    if (!stepped.ok() || !stepped.value()) break;
    auto text = st.get_text(0);
    if (text.ok() && paths::is_valid_utf8(text.value())) out.push_back(std::move(text).value());
  }
  return out;
}

}  // namespace tolvy::db
