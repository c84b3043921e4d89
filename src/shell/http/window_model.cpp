#include "shell/http/window_model.h"

#include <algorithm>
#include <cmath>

namespace tolvy::shell::http {
namespace {

using nlohmann::json;

constexpr double kScaleFactor = 1.0;
constexpr const char* kMonitorName = "loopback";
constexpr const char* kWindowStateFile = ".window-state.json";

int to_pixels(double v) { return static_cast<int>(std::lround(v * kScaleFactor)); }

std::string theme_text(WindowTheme t) { return t == WindowTheme::Light ? "light" : "dark"; }

}  // namespace

WindowModel::WindowModel(const WindowConfig& config, Emit emit, Rect monitor, Rect work_area)
    : emit_(std::move(emit)), label_(config.label), monitor_(monitor), work_area_(work_area) {
  s_.rect.width = std::min(to_pixels(config.width), work_area_.width);
  s_.rect.height = std::min(to_pixels(config.height), work_area_.height);
  s_.rect.x = work_area_.x + (work_area_.width - s_.rect.width) / 2;
  s_.rect.y = work_area_.y + (work_area_.height - s_.rect.height) / 2;
  s_.normal = s_.rect;
  s_.min_width = std::min(to_pixels(config.min_width), work_area_.width);
  s_.min_height = std::min(to_pixels(config.min_height), work_area_.height);
  s_.title = config.title;
  s_.theme = config.theme == "Light" ? WindowTheme::Light : WindowTheme::Dark;
}

Result<json> WindowModel::op(const std::string& name, const json& args) {
  auto bar = name.find('|');
  if (name.rfind("plugin:", 0) != 0 || bar == std::string::npos) return err(name + " is not available");
  std::string plugin = name.substr(7, bar - 7);
  std::string op = name.substr(bar + 1);
  TOLVY_TRY(check_label(args, label_));
  if (plugin == "window") return window_op(op, args);
  if (plugin == "webview") return webview_op(op, args);
  if (plugin == "window-state" && op == "filename") return json(kWindowStateFile);
  return err(name + " is not available");
}

Result<json> WindowModel::window_op(const std::string& op, const json& args) {
  std::lock_guard<std::mutex> l(mutex_);
  const Rect& r = s_.rect;
  if (op == "outer_position" || op == "inner_position") return position_json(r.x, r.y);
  if (op == "outer_size" || op == "inner_size") return size_json(r.width, r.height);
  if (op == "scale_factor") return json(kScaleFactor);
  if (op == "is_maximized") return json(s_.maximized);
  if (op == "is_always_on_top") return json(s_.always_on_top);
  if (op == "is_fullscreen" || op == "is_minimized") return json(false);
  if (op == "is_focused" || op == "is_decorated" || op == "is_resizable" || op == "is_maximizable" ||
      op == "is_minimizable" || op == "is_closable" || op == "is_visible" || op == "is_enabled") {
    return json(true);
  }
  if (op == "title") return json(s_.title);
  if (op == "theme") return json(theme_text(s_.theme));
  if (op == "current_monitor" || op == "primary_monitor" || op == "monitor_from_point") {
    return monitor_json(kMonitorName, monitor_, work_area_, kScaleFactor);
  }
  if (op == "available_monitors") {
    return json::array({monitor_json(kMonitorName, monitor_, work_area_, kScaleFactor)});
  }
  if (op == "cursor_position") return position_json(r.x + r.width / 2, r.y + r.height / 2);
  if (op == "get_all_windows") return json::array({label_});
  if (op == "set_title") {
    TOLVY_ASSIGN(s_.title, read_text_arg(args));
    return json(nullptr);
  }
  if (op == "set_always_on_top") {
    TOLVY_ASSIGN(s_.always_on_top, read_bool_arg(args));
    return json(nullptr);
  }
  if (op == "set_size") {
    TOLVY_ASSIGN(SizeArg size, read_size_arg(args));
    Rect next = s_.maximized ? s_.normal : r;
    s_.maximized = false;
    next.width = std::max(to_pixels(size.width), s_.min_width);
    next.height = std::max(to_pixels(size.height), s_.min_height);
    move_resize_locked(next);
    return json(nullptr);
  }
  if (op == "set_position") {
    TOLVY_ASSIGN(PositionArg pos, read_position_arg(args));
    Rect next = r;
    next.x = to_pixels(pos.x);
    next.y = to_pixels(pos.y);
    move_resize_locked(next);
    return json(nullptr);
  }
  if (op == "set_min_size") {
    TOLVY_ASSIGN(auto size, read_optional_size_arg(args));
    // Never larger than the screen: a high interface scale on a small work
    // area would otherwise push the window past its edges.
    s_.min_width = std::min(size ? to_pixels(size->width) : 0, work_area_.width);
    s_.min_height = std::min(size ? to_pixels(size->height) : 0, work_area_.height);
    if (!s_.maximized && (r.width < s_.min_width || r.height < s_.min_height)) {
      Rect next = r;
      next.width = std::max(next.width, s_.min_width);
      next.height = std::max(next.height, s_.min_height);
      move_resize_locked(next);
    }
    return json(nullptr);
  }
  bool toggle = op == "internal_toggle_maximize";
  if (op == "maximize" || (toggle && !s_.maximized)) {
    if (!s_.maximized) {
      s_.normal = r;
      s_.maximized = true;
      move_resize_locked(work_area_);
    }
    return json(nullptr);
  }
  if (op == "unmaximize" || toggle) {
    if (s_.maximized) {
      s_.maximized = false;
      move_resize_locked(s_.normal);
    }
    return json(nullptr);
  }
  // Dragging the window by the page has nothing to move in a browser.
  if (op == "start_dragging" || op == "internal_on_mousemove" || op == "internal_on_mousedown") {
    return json(nullptr);
  }
  return err("plugin:window|" + op + " is not available");
}

Result<json> WindowModel::webview_op(const std::string& op, const json& args) {
  std::lock_guard<std::mutex> l(mutex_);
  if (op == "set_webview_zoom") {
    TOLVY_ASSIGN(double zoom, read_number_arg(args));
    if (!(zoom > 0 && zoom <= 10)) return err("value: zoom out of range");
    s_.zoom = zoom;
    return json(nullptr);
  }
  if (op == "get_all_webviews") {
    json w = json::object();
    w["label"] = label_;
    w["windowLabel"] = label_;
    return json::array({w});
  }
  if (op == "webview_position") return position_json(0, 0);
  if (op == "webview_size") return size_json(s_.rect.width, s_.rect.height);
  if (op == "internal_toggle_devtools") return json(nullptr);
  return err("plugin:webview|" + op + " is not available");
}

void WindowModel::move_resize_locked(Rect next) {
  Rect prev = s_.rect;
  s_.rect = next;
  if (!emit_) return;
  if (next.width != prev.width || next.height != prev.height) {
    emit_(kResizeEvent, size_json(next.width, next.height).dump());
  }
  if (next.x != prev.x || next.y != prev.y) emit_(kMoveEvent, position_json(next.x, next.y).dump());
}

void WindowModel::set_theme(WindowTheme theme) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.theme = theme;
}

WindowState WindowModel::state() const {
  std::lock_guard<std::mutex> l(mutex_);
  return s_;
}

}  // namespace tolvy::shell::http
