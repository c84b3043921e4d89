// What the parts of the desktop host share: the window and its web view, the
// one FIFO command thread, the event queue and the window facts the main
// loop keeps up to date. One DesktopHost lives from start-up to the end of
// the process. Widget pointers and the members marked "main thread" are
// touched only on the GTK main thread; the rest are safe from any thread.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"
#include "app/state.h"
#include "shell/gtk/window_state.h"
#include "shell/host/command_thread.h"
#include "shell/host/config.h"
#include "shell/host/event_queue.h"
#include "shell/http/media_listener.h"

namespace tolvy::shell::gtk {

// The page's origin, its IPC and asset origins as the policy names them.
inline constexpr const char* kPageScheme = "tolvy";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kPageOrigin = "tolvy://localhost";
inline constexpr const char* kIpcOrigin = "ipc://localhost";
inline constexpr const char* kAssetOrigin = "asset://localhost";

// The last button press in the web view; a window move or a drag out of the
// window starts from it.
struct LastPress {
  GdkEvent* event = nullptr;  // owned copy, or nullptr
  bool held = false;
};

// The view's native tooltip, held down until the pointer moves from (x, y).
struct TooltipHold {
  bool held = false;
  double x = 0, y = 0;  // the pointer's last known place on the screen
};

struct DesktopHost {
  DesktopHost(App& a, const AppContext& c) : app(a), context(c) {}
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  App& app;
  const AppContext& context;
  CommandThread commands;
  EventQueue events;
  std::atomic<bool> drain_scheduled{false};
  bool log_ipc = false;
  std::string csp;
  std::string asset_prefix;  // a file's asset URL is this + its encoded path
  // The loopback listener for media and large answers; null when it could
  // not start. Lives as long as the host.
  http::MediaListener* media = nullptr;

  // main thread
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* drag_source = nullptr;
  std::optional<std::uint64_t> page_reader;  // the connected page's place in `events`
  std::string state_path;
  SavedWindow normal;  // size and place while neither maximized nor full screen
  int last_width = -1, last_height = -1, last_x = INT32_MIN, last_y = INT32_MIN;
  LastPress press;
  TooltipHold tooltip;
  std::vector<std::string> drag_uris;
  WindowTheme theme = WindowTheme::Dark;
  bool dark_applied = true;  // what the window shows now
  guint theme_watch = 0;     // D-Bus subscription while the theme follows the system
  GSettings* gnome_watch = nullptr;  // GNOME's interface settings, watched likewise
};

// Page URL of the embedded entry document.
inline std::string page_url() { return std::string(kPageOrigin) + "/index.html"; }

}  // namespace tolvy::shell::gtk
