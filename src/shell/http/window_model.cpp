/*
 * Keeps a window that exists only as state behind one mutex and answers the page's window calls
 * from it. A call enters through `op`, which checks its target and parses its arguments before
 * locking, then `serve_locked` either reads the state or changes it. Size and position changes
 * made after construction all end in `move_resize_locked`, which stores the rectangle and
 * announces what differs. Methods ending in `_locked` expect the mutex to be held already and must
 * not take it again.
 */
#include "shell/http/window_model.h"

#include <algorithm>
#include <cmath>

namespace tolvy::shell::http {
namespace {

using nlohmann::json;

constexpr double kScaleFactor = 1.0;
constexpr const char* kMonitorName = "loopback";

// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int to_pixels(double v) { return static_cast<int>(std::lround(v * kScaleFactor)); }

std::string theme_text(WindowTheme t) { return t == WindowTheme::Light ? "light" : "dark"; }

}  // namespace

// Caps the size first, since centring uses the final size: 1200x800 in the default 1920x1040 work
// area lands at x 360, y 120. The rectangle is written directly, so construction emits no event.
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
  // Any configured value other than exactly "Light" gives the dark theme.
  s_.theme = config.theme == "Light" ? WindowTheme::Light : WindowTheme::Dark;
}

Result<json> WindowModel::op(const std::string& name, const json& args) {
  // `label_` is set only at construction, so this check needs no lock.
  TOLVY_TRY(check_window_target(name, args, label_));
  TOLVY_ASSIGN(const WindowCall call, read_window_call(name, args));
  std::lock_guard<std::mutex> l(mutex_);
  return serve_locked(call);
}

Result<json> WindowModel::serve_locked(const WindowCall& call) {
  const Rect& r = s_.rect;
  switch (call.op) {
    case WindowOp::OuterPosition:
    case WindowOp::InnerPosition: return position_json(r.x, r.y);
    case WindowOp::OuterSize:
    case WindowOp::InnerSize: return size_json(r.width, r.height);
    case WindowOp::ScaleFactor: return json(kScaleFactor);
    case WindowOp::IsMaximized: return json(s_.maximized);
    case WindowOp::IsAlwaysOnTop: return json(s_.always_on_top);
    case WindowOp::IsFullscreen:
    case WindowOp::IsMinimized: return json(false);
    case WindowOp::IsFocused:
    case WindowOp::IsDecorated:
    case WindowOp::IsResizable:
    case WindowOp::IsMaximizable:
    case WindowOp::IsMinimizable:
    case WindowOp::IsClosable:
    case WindowOp::IsVisible:
    case WindowOp::IsEnabled: return json(true);
    case WindowOp::Title: return json(s_.title);
    case WindowOp::Theme: return json(theme_text(s_.theme));
    case WindowOp::CurrentMonitor:
    case WindowOp::PrimaryMonitor:
    case WindowOp::MonitorFromPoint: return monitor_json(kMonitorName, monitor_, work_area_, kScaleFactor);
    case WindowOp::AvailableMonitors:
      return json::array({monitor_json(kMonitorName, monitor_, work_area_, kScaleFactor)});
    // No pointer is tracked, so the window's centre stands in: a 1200x800 window at 360,120
    // reports 960,520.
    case WindowOp::CursorPosition: return position_json(r.x + r.width / 2, r.y + r.height / 2);
    case WindowOp::AllWindows: return json::array({label_});
    case WindowOp::SetTitle: s_.title = call.text; return json(nullptr);
    case WindowOp::SetAlwaysOnTop: s_.always_on_top = call.flag; return json(nullptr);
    case WindowOp::SetSize: {
      // Sizing a maximized window also unmaximizes it, starting from the saved rectangle so that
      // it returns to its old position. With 360,120 saved, a request for 1000x700 gives 1000x700
      // at 360,120, not at the work area's corner.
      Rect next = s_.maximized ? s_.normal : r;
      s_.maximized = false;
      next.width = std::max(to_pixels(call.size.width), s_.min_width);
      next.height = std::max(to_pixels(call.size.height), s_.min_height);
      move_resize_locked(next);
      return json(nullptr);
    }
    case WindowOp::SetPosition: {
      Rect next = r;
      next.x = to_pixels(call.position.x);
      next.y = to_pixels(call.position.y);
      move_resize_locked(next);
      return json(nullptr);
    }
    case WindowOp::SetMinSize: set_min_size_locked(call.min_size); return json(nullptr);
    case WindowOp::Maximize: maximize_locked(true); return json(nullptr);
    case WindowOp::Unmaximize: maximize_locked(false); return json(nullptr);
    case WindowOp::ToggleMaximize: maximize_locked(!s_.maximized); return json(nullptr);
    // Dragging the window by the page has nothing to move in a browser.
    case WindowOp::StartDragging:
    case WindowOp::DragRegionEvent: return json(nullptr);
    case WindowOp::SetZoom:
      // Written as a negated range so that NaN, which fails every comparison, is refused too.
      if (!(call.number > 0 && call.number <= 10)) return err("value: zoom out of range");
      s_.zoom = call.number;
      return json(nullptr);
    case WindowOp::AllWebviews: {
      json w = json::object();
      w["label"] = label_;
      w["windowLabel"] = label_;
      return json::array({w});
    }
    case WindowOp::WebviewPosition: return position_json(0, 0);
    case WindowOp::WebviewSize: return size_json(s_.rect.width, s_.rect.height);
    case WindowOp::ToggleDevtools: return json(nullptr);
    case WindowOp::StateFilename: return json(kWindowStateFile);
    case WindowOp::SaveState:
    case WindowOp::RestoreState: break;
  }
  return window_op_unavailable(call);
}

// No size means no minimum, stored as 0.
void WindowModel::set_min_size_locked(const std::optional<SizeArg>& size) {
  // Never larger than the screen: a high interface scale on a small work
  // area would otherwise push the window past its edges.
  s_.min_width = std::min(size ? to_pixels(size->width) : 0, work_area_.width);
  s_.min_height = std::min(size ? to_pixels(size->height) : 0, work_area_.height);
  const Rect& r = s_.rect;
  // A maximized window is left alone: it has the work area's size, which the capped minimum cannot
  // exceed. Otherwise only the short side grows and the top left corner stays: 800x600 under a
  // 900x500 minimum becomes 900x600.
  if (!s_.maximized && (r.width < s_.min_width || r.height < s_.min_height)) {
    Rect next = r;
    next.width = std::max(next.width, s_.min_width);
    next.height = std::max(next.height, s_.min_height);
    move_resize_locked(next);
  }
}

void WindowModel::maximize_locked(bool maximized) {
  // Without this return, a second maximize would save the work area as the normal rectangle and
  // lose the size to restore.
  if (maximized == s_.maximized) return;
  if (maximized) {
    s_.normal = s_.rect;
    s_.maximized = true;
    move_resize_locked(work_area_);
  } else {
    s_.maximized = false;
    move_resize_locked(s_.normal);
  }
}

// `emit_` runs with the mutex held, so a callback that calls back into this object on the same
// thread would deadlock. The new rectangle is stored before anything is announced, and a resize
// goes out before a move. An unchanged rectangle emits nothing.
void WindowModel::move_resize_locked(Rect next) {
  Rect prev = s_.rect;
  s_.rect = next;
  if (!emit_) return;
  if (next.width != prev.width || next.height != prev.height) {
    emit_(kResizeEvent, size_json(next.width, next.height).dump());
  }
  if (next.x != prev.x || next.y != prev.y) emit_(kMoveEvent, position_json(next.x, next.y).dump());
}

// Emits no event; the new value shows in later `Theme` answers and in `state`.
void WindowModel::set_theme(WindowTheme theme) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.theme = theme;
}

// Returns a copy made under the lock, so its fields belong to one moment and do not follow later
// changes.
WindowState WindowModel::state() const {
  std::lock_guard<std::mutex> l(mutex_);
  return s_;
}

}  // namespace tolvy::shell::http
