/*
 * The two key/value commands hold the AppDb lock until the database call has returned, while the
 * path and theme commands never touch the AppDb.
 */
#include "commands/settings.h"

#include <cstdio>
#include <cstdlib>

#include "db/location.h"
#include "db/settings.h"
#include "paths/utf8.h"
#include "util/log.h"

namespace tolvy::commands {

namespace {

// The comparison is exact and case-sensitive: "Dark" or an empty text gives System.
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
    log_fatal_line(path.error());
    std::abort();
  }
  // The conversion is lossy, so for a path that is not valid UTF-8 the text may not name the real
  // file.
  return paths::to_utf8_lossy(path->string());
}

Result<std::optional<std::string>> get_setting(const std::string& key, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return db::read_setting(guard.conn(), key);
}

Status set_setting(const std::string& key, const std::string& value, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return db::write_setting(guard.conn(), key, value);
}

Status set_window_theme(const std::string& theme, App& app) {
  return app.platform.set_window_theme(theme_from_text(theme));
}

}  // namespace tolvy::commands
