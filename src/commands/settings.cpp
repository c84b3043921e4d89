#include "commands/settings.h"

namespace tolvy::commands {

std::string get_db_path(App&) { return {}; }
Result<std::optional<std::string>> get_setting(const std::string&, AppDb&) {
  return err("get_setting is not available yet");
}
Status set_setting(const std::string&, const std::string&, AppDb&) { return err("set_setting is not available yet"); }
Status set_window_theme(const std::string&, App&) { return err("set_window_theme is not available yet"); }

}  // namespace tolvy::commands
