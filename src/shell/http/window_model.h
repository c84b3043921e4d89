// The window the loopback host pretends to have, so that the page's geometry
// logic (interface scale, compact mode, pin, title) runs unchanged in a
// browser: size, position, a monitor with its work area, maximized state,
// minimum size, title, always-on-top, zoom and theme. Changes of size and
// position are announced as "tolvy://resize" and "tolvy://move" events.
// Safe from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/platform.h"
#include "shell/host/config.h"
#include "shell/host/window_args.h"
#include "shell/host/window_ops.h"
#include "util/result.h"

namespace tolvy::shell::http {

struct WindowState {
  Rect rect;                       // outer, physical pixels
  Rect normal;                     // restored by unmaximize
  int min_width = 0, min_height = 0;
  bool maximized = false;
  bool always_on_top = false;
  std::string title;
  double zoom = 1.0;
  WindowTheme theme = WindowTheme::Dark;
};

class WindowModel {
 public:
  using Emit = std::function<void(const std::string& event, const std::string& payload_json)>;

  // The pretend screen: a full-HD monitor whose work area leaves room for a
  // panel at the bottom, at scale 1 so logical and physical pixels agree.
  static constexpr Rect kMonitor{0, 0, 1920, 1080};
  static constexpr Rect kWorkArea{0, 0, 1920, 1040};

  // A window of the configured size (never larger than the work area),
  // centred in the work area.
  WindowModel(const WindowConfig& config, Emit emit, Rect monitor = kMonitor, Rect work_area = kWorkArea);

  // Serves a window, web-view or window-state operation by its full name.
  Result<nlohmann::json> op(const std::string& name, const nlohmann::json& args);

  void set_theme(WindowTheme theme);
  WindowState state() const;

 private:
  Result<nlohmann::json> serve_locked(const WindowCall& call);
  void set_min_size_locked(const std::optional<SizeArg>& size);
  void maximize_locked(bool maximized);
  // Applies a new outer rectangle (held lock) and announces what changed.
  void move_resize_locked(Rect next);

  mutable std::mutex mutex_;
  Emit emit_;
  std::string label_;
  Rect monitor_;
  Rect work_area_;
  WindowState s_;
};

}  // namespace tolvy::shell::http
