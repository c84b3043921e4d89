// The application configuration the hosts are built with: identity and
// package information, the main window, the content security policy, the
// file-asset scope and the operations granted to the page. Compiled in from
// config/, built once at start-up on a thread with an 8 MiB stack, read-only
// afterwards and safe to share between threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host/permissions.h"
#include "util/result.h"

namespace tolvy::shell {

struct Identity {
  std::string product_name;  // "Tolvy"
  std::string version;       // "2026.10.3"
  std::string identifier;    // "com.quenvar.tolvy"
  std::string package_name;
  std::string package_short_name;
  std::vector<std::string> authors;
  std::string description;
};

struct WindowConfig {
  std::string label;  // "main"
  std::string url;    // "index.html"
  std::string title;
  int width = 0, height = 0;          // logical pixels
  int min_width = 0, min_height = 0;  // logical pixels
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true, shadow = true;
  std::string theme;  // "Dark"
  std::string title_bar_style;
  std::array<std::uint8_t, 4> background{};  // RGBA
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;  // may hold $IPC_ORIGIN and $ASSET_ORIGIN
};

struct SecurityConfig {
  std::vector<CspDirective> csp;
  bool freeze_prototype = false;
  bool asset_protocol = true;
  std::vector<std::string> asset_scope;  // {"**"}
};

// The origins a host serves its IPC and its file assets from.
struct CspOrigins {
  std::string ipc;    // e.g. "http://127.0.0.1:4312"
  std::string asset;
};

struct AppContext {
  Identity identity;
  WindowConfig window;
  SecurityConfig security;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  std::string window_icon_png;
  std::vector<std::string> capability_windows;  // window patterns the grants apply to
  ResolvedPermissions permissions;
};

// Builds the context from the configuration and capability texts; refuses a
// value that does not parse (version, development URL, window pattern, grant).
Result<AppContext> parse_context(std::string_view config_json, std::string_view capability_json,
                                 std::string_view window_icon_png);

// The context of the embedded configuration, built once on its own 8 MiB
// thread. A failure ends the process (status 101) after one line on stderr.
const AppContext& app_context();

// The policy text: the six directives in order, "; "-separated, with the
// host's origins in place of $IPC_ORIGIN and $ASSET_ORIGIN (repeats dropped).
std::string build_csp(const SecurityConfig& security, const CspOrigins& origins);

// True when the grants of the capability apply to the window `label`.
bool window_granted(const AppContext& context, std::string_view label);

}  // namespace tolvy::shell
