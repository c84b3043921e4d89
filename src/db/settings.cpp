/*
 * Keeps text values by key: each call prepares its own statement, binds the key and steps it,
 * passing on database errors.
 */
#include "db/settings.h"

namespace tolvy::db {

Result<std::optional<std::string>> read_setting(Connection& conn, const std::string& key) {
  TOLVY_ASSIGN(auto st, conn.prepare("SELECT value FROM settings WHERE key = ?1"));
  st.bind(1, key);
  TOLVY_ASSIGN(const bool row, st.step());
  if (!row) return std::optional<std::string>{};
  // A row holding NULL or a number is an error, so nullopt only ever means a missing row.
  TOLVY_ASSIGN(auto value, st.get_text(0));
  return std::optional<std::string>(std::move(value));
}

Status write_setting(Connection& conn, const std::string& key, const std::string& value) {
  TOLVY_ASSIGN(auto st, conn.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  st.bind(1, key).bind(2, value);
  TOLVY_TRY(st.run());
  return {};
}

}  // namespace tolvy::db
