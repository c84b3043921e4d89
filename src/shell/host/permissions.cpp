/*
 * Turns the grants of a capability into the exact operation names that the IPC layer looks up,
 * plus the URL schemes the opener accepts. A table lists every known operation per plug-in, split
 * into those its default set grants and those needing a grant of their own. resolve_permissions
 * parses each grant, checks it against that table and adds to one result. The first grant that
 * matches nothing ends the work with an error, so no partial table is returned.
 */
#include "shell/host/permissions.h"

#include <map>

namespace tolvy::shell {
namespace {

struct PluginPermissions {
  std::vector<std::string> default_ops;  // what "NAME:default" allows
  std::vector<std::string> other_ops;    // allowed only by their own "allow-" grant
};

// Every plug-in's operations; the default sets grant queries and harmless
// calls only, so window changes need grants of their own.
const std::map<std::string, PluginPermissions>& plugins() {
  // Built on the first call and then shared; C++ makes that initialisation thread-safe, and the
  // table is const afterwards.
  static const std::map<std::string, PluginPermissions> kPlugins = {
      {"app",
       {{"version", "name", "shell_version", "identifier", "bundle_type", "default_window_icon",
         "register_listener", "remove_listener"},
        {"app_show", "app_hide", "set_app_theme"}}},
      {"event", {{"listen", "unlisten", "emit", "emit_to"}, {}}},
      {"image", {{"new", "from_bytes", "from_path", "rgba", "size"}, {}}},
      {"menu",
       {{"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
         "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
         "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
         "set_checked", "set_enabled", "set_icon", "set_text", "text"},
        {}}},
      {"path",
       {{"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
         "is_absolute"},
        {}}},
      {"resources", {{"close"}, {}}},
      {"tray",
       {{"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
         "set_visible", "set_temp_dir_path", "set_icon_as_template",
         "set_icon_with_as_template", "set_show_menu_on_left_click"},
        {}}},
      {"webview",
       {{"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
        {"set_webview_zoom", "set_webview_size", "set_webview_position", "set_webview_focus",
         "webview_close", "print", "reparent", "clear_all_browsing_data"}}},
      {"window",
       {{"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
         "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
         "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
         "is_visible", "is_enabled", "is_always_on_top", "title", "theme", "current_monitor",
         "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
         "internal_toggle_maximize", "internal_on_mousemove", "internal_on_mousedown"},
        {"set_size", "set_position", "set_min_size", "set_max_size", "set_title",
         "set_always_on_top", "set_always_on_bottom", "maximize", "unmaximize", "toggle_maximize",
         "minimize", "unminimize", "show", "hide", "close", "destroy", "center", "set_focus",
         "set_fullscreen", "set_decorations", "set_resizable", "set_icon", "set_theme",
         "start_dragging", "start_resize_dragging", "request_user_attention",
         "set_skip_taskbar", "set_cursor_icon", "set_cursor_position", "set_ignore_cursor_events",
         "set_background_color", "set_enabled", "set_shadow", "set_progress_bar"}}},
      {"dialog", {{"message", "open", "save"}, {}}},
      {"opener", {{"open_url", "reveal_item_in_dir"}, {"open_path"}}},
      {"drag", {{"start_drag"}, {}}},
      {"window-state", {{"filename", "restore_state", "save_window_state"}, {}}},
  };
  return kPlugins;
}

// The link scope that the opener's default set carries.
const std::set<std::string> kDefaultUrlSchemes = {"mailto", "tel", "http", "https"};

// The shell's own plug-ins: named "core:NAME:...", all enabled with their
// default sets by "core:default".
const std::set<std::string> kCorePlugins = {"app",       "event", "image",   "menu",  "path",
                                            "resources", "tray",  "webview", "window"};

// Grants spell operations with hyphens and the table with underscores: "set-size" becomes
// "set_size".
std::string kebab_to_snake(std::string s) {
  for (char& c : s) {
    if (c == '-') c = '_';
  }
  return s;
}

// The plug-in must be in the table, or at() throws. Both callers ensure it: the core names all
// have entries, and the other caller has just looked the name up.
void grant_default(const std::string& plugin, ResolvedPermissions& out) {
  for (const auto& op : plugins().at(plugin).default_ops) out.operations.insert("plugin:" + plugin + "|" + op);
  if (plugin == "opener") out.url_schemes.insert(kDefaultUrlSchemes.begin(), kDefaultUrlSchemes.end());
}

}  // namespace

Result<ResolvedPermissions> resolve_permissions(const std::vector<std::string>& grants) {
  ResolvedPermissions out;
  for (const std::string& grant : grants) {
    // Needs its own test: without "core:" only "default" would remain, which has no colon and
    // would be refused below.
    if (grant == "core:default") {
      for (const auto& p : kCorePlugins) grant_default(p, out);
      continue;
    }
    // "core:NAME:perm" for the shell's own plug-ins, "NAME:perm" for the others.
    std::string rest = grant;
    bool core = rest.rfind("core:", 0) == 0;
    // Traced for "core:window:allow-set-size": 5 characters are dropped, the colon is then at 6,
    // the plug-in is "window" and the permission "allow-set-size", which ends as
    // "plugin:window|set_size".
    if (core) rest = rest.substr(5);
    auto colon = rest.find(':');
    if (colon == std::string::npos) return err("unknown permission " + grant);
    std::string plugin = rest.substr(0, colon);
    std::string perm = rest.substr(colon + 1);
    auto it = plugins().find(plugin);
    // The prefix must agree with the kind of plug-in, so "window:default" and
    // "core:dialog:default" are both refused.
    if (it == plugins().end() || core != (kCorePlugins.count(plugin) > 0)) {
      return err("unknown permission " + grant);
    }
    if (perm == "default") {
      grant_default(plugin, out);
      continue;
    }
    // Adds schemes but no operation, and must come before the general "allow-" case, where
    // "default_urls" is no known operation. The reverse also holds: "opener:allow-open-url" alone
    // adds no scheme, so opening a URL needs both grants or the default set.
    if (plugin == "opener" && perm == "allow-default-urls") {
      out.url_schemes.insert(kDefaultUrlSchemes.begin(), kDefaultUrlSchemes.end());
      continue;
    }
    if (perm.rfind("allow-", 0) != 0) return err("unknown permission " + grant);
    std::string op = kebab_to_snake(perm.substr(6));
    const auto& known = it->second;
    bool found = false;
    // Both lists are searched, so an operation of the default set can also be granted singly,
    // without the rest of that set.
    for (const auto* list : {&known.default_ops, &known.other_ops}) {
      for (const auto& o : *list) found = found || o == op;
    }
    // A misspelt operation stops here instead of entering the table as a name that no call would
    // match.
    if (!found) return err("unknown permission " + grant);
    // The result is a set, so grants that overlap or repeat add nothing twice.
    out.operations.insert("plugin:" + plugin + "|" + op);
  }
  return out;
}

}  // namespace tolvy::shell
