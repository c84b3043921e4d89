#include "commands/settings.h"

#include <cstdio>
#include <cstdlib>

#include "db/location.h"
#include "paths/utf8.h"

namespace tolvy::commands {

namespace {

WindowTheme theme_from_text(const std::string& theme) {
  if (theme == "dark") return WindowTheme::Dark;
  if (theme == "light") return WindowTheme::Light;
  return WindowTheme::System;
}

}  // namespace

std::string get_db_path(App&) {
  auto path = db::database_path();
  if (!path.ok()) {
    // Start-up already needed this folder; losing it now is unrecoverable.
    std::fprintf(stderr, "%s\n", path.error().c_str());
    std::abort();
  }
  return paths::to_utf8_lossy(path->string());
}

Result<std::optional<std::string>> get_setting(const std::string& key, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  TOLVY_ASSIGN(auto st, guard->prepare("SELECT value FROM settings WHERE key = ?1"));
  st.bind(1, key);
  TOLVY_ASSIGN(const bool row, st.step());
  if (!row) return std::optional<std::string>{};
  TOLVY_ASSIGN(auto value, st.get_text(0));
  return std::optional<std::string>(std::move(value));
}

Status set_setting(const std::string& key, const std::string& value, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  TOLVY_ASSIGN(auto st, guard->prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  st.bind(1, key).bind(2, value);
  TOLVY_TRY(st.run());
  return {};
}

Status set_window_theme(const std::string& theme, App& app) {
  return app.platform.set_window_theme(theme_from_text(theme));
}

}  // namespace tolvy::commands
