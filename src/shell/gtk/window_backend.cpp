/*
 * Carries out the page's window calls, message boxes and file drags on the GTK main thread.
 * `window_op` checks the target and parses the arguments on the calling thread, then posts the
 * parsed call to `serve_on_main`, which turns each operation into GTK calls or geometry helpers
 * and answers in JSON. Sizes and positions cross this boundary in two units, GTK's logical pixels
 * and physical ones, related by the window's integer scale. Each posted piece of work checks first
 * that the window still exists.
 */
#include "shell/gtk/window_backend.h"

#include <cmath>

#include "shell/gtk/dialogs.h"
#include "shell/gtk/drag.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/window_geometry.h"
#include "shell/host/window_args.h"
#include "shell/host/window_ops.h"

namespace tolvy::shell::gtk {
namespace {

using nlohmann::json;

// The web view's zoom stays in the range the page's scale steps need.
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 5.0;

// Having no monitor is a valid answer, sent as null and not as an error.
json monitor_or_null(const std::optional<MonitorFacts>& m) {
  if (!m) return json(nullptr);
  return monitor_json(m->name, m->bounds, m->work_area, m->scale);
}

// Logical pixels for a size or position the page gave in either unit.
int to_logical(double v, bool logical, int scale) {
  // `v` is a double, so the division keeps the fraction until rounding: at scale 2, a physical 301
  // gives 150.5 and then 151, while a logical 301 stays 301.
  return static_cast<int>(std::lround(logical ? v : v / scale));
}

json position_of(const Rect& r) { return position_json(r.x, r.y); }
json size_of(const Rect& r) { return size_json(r.width, r.height); }

// Answers the yes/no queries that `serve_on_main` groups together; an operation without its own
// case here is answered true, so a new flag needs a case before it is routed to this function.
json window_flag(DesktopHost& h, WindowOp op) {
  GtkWindow* w = h.window;
  switch (op) {
    case WindowOp::IsMaximized: return json(window_maximized(h));
    case WindowOp::IsFullscreen: return json(window_fullscreen(h));
    case WindowOp::IsMinimized: return json(window_minimized(h));
    case WindowOp::IsFocused: return json(static_cast<bool>(gtk_window_is_active(w)));
    case WindowOp::IsDecorated: return json(static_cast<bool>(gtk_window_get_decorated(w)));
    case WindowOp::IsResizable:
    // GTK 3 has no separate maximizable property, so the resizable flag answers for both.
    case WindowOp::IsMaximizable: return json(static_cast<bool>(gtk_window_get_resizable(w)));
    case WindowOp::IsVisible: return json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
    case WindowOp::IsEnabled: return json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(w))));
    case WindowOp::IsAlwaysOnTop: {
      // Null until the widget is realized, which counts as not on top. The state is what the
      // window system reports, so it can differ from what SetAlwaysOnTop last asked for.
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
      return json(gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ABOVE) != 0);
    }
    default: return json(true);  // minimizable, closable
  }
}

json cursor_position(DesktopHost& h, int scale) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(h.window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  gint x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  // GDK reports logical pixels and the answer is physical: (100, 50) at scale 2 becomes (200,
  // 100). Without a pointer device the answer is (0, 0).
  return position_json(x * scale, y * scale);
}

void set_min_size(DesktopHost& h, const std::optional<SizeArg>& size, int scale) {
  GtkWindow* w = h.window;
  GdkGeometry hints{};
  // No size given means a minimum of 0, which lifts an earlier minimum and makes the growth check
  // below pass without a resize.
  hints.min_width = size ? to_logical(size->width, size->logical, scale) : 0;
  hints.min_height = size ? to_logical(size->height, size->logical, scale) : 0;
  // A minimum larger than the screen (a high interface scale on a small
  // monitor) would push the window past its edges: it never exceeds the
  // work area.
  if (auto largest = largest_content_size(h)) {
    // Each side is capped on its own: if the largest size is 1000 x 700, a minimum of 1200 x 600
    // becomes 1000 x 600.
    hints.min_width = std::min(hints.min_width, largest->first);
    hints.min_height = std::min(hints.min_height, largest->second);
  }
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // A window smaller than its new minimum grows to it.
  int cw = 0, ch = 0;
  gtk_window_get_size(w, &cw, &ch);
  // Only the side that is too small changes: a 900 x 650 window with a 1000 x 600 minimum becomes
  // 1000 x 650. A maximized window is left alone, since its size is not its own choice.
  if (!window_maximized(h) && (cw < hints.min_width || ch < hints.min_height)) {
    gtk_window_resize(w, std::max(cw, hints.min_width), std::max(ch, hints.min_height));
  }
}

Status save_state(DesktopHost& h) {
  return save_window_state(h.state_path, h.context.window.label, current_window_state(h));
}

// Does nothing when no state is stored under this window's label. The resize uses `h.normal` as it
// stands after `restore_window_state`, and the flags are applied last, so keep this order.
void restore_state(DesktopHost& h) {
  if (auto saved = load_window_state(h.state_path, h.context.window.label)) {
    restore_window_state(h, *saved);
    gtk_window_resize(h.window, h.normal.width, h.normal.height);
    restore_window_flags(h, *saved);
  }
}

// Carries out one call on the window; main thread.
Result<json> serve_on_main(DesktopHost& h, const WindowCall& call) {
  // Expects `h.window` and `h.view` to be present; `window_op` checks both in the same main-thread
  // step. Operations that only change something answer null.
  GtkWindow* w = h.window;
  const int scale = window_scale(h);
  switch (call.op) {
    case WindowOp::OuterPosition: return position_of(outer_rect(h));
    case WindowOp::InnerPosition: return position_of(inner_rect(h));
    case WindowOp::OuterSize: return size_of(outer_rect(h));
    case WindowOp::InnerSize: return size_of(inner_rect(h));
    case WindowOp::ScaleFactor: return json(static_cast<double>(scale));
    case WindowOp::IsMaximized:
    case WindowOp::IsFullscreen:
    case WindowOp::IsMinimized:
    case WindowOp::IsFocused:
    case WindowOp::IsDecorated:
    case WindowOp::IsResizable:
    case WindowOp::IsMaximizable:
    case WindowOp::IsMinimizable:
    case WindowOp::IsClosable:
    case WindowOp::IsVisible:
    case WindowOp::IsEnabled:
    case WindowOp::IsAlwaysOnTop: return window_flag(h, call.op);
    case WindowOp::Title: {
      const char* t = gtk_window_get_title(w);
      return json(t ? t : "");
    }
    case WindowOp::Theme: return json(h.dark_applied ? "dark" : "light");
    case WindowOp::CurrentMonitor: return monitor_or_null(current_monitor(h));
    case WindowOp::PrimaryMonitor: return monitor_or_null(primary_monitor(h));
    case WindowOp::AvailableMonitors: {
      json list = json::array();
      for (const auto& m : all_monitors(h)) list.push_back(monitor_or_null(m));
      return list;
    }
    case WindowOp::MonitorFromPoint:
      // The point is optional in the parsed call and must be checked before it is read; its
      // fractions are then cut off, not rounded.
      if (!call.point) return err(kPointExpected);
      return monitor_or_null(monitor_at(h, static_cast<int>(call.point->x), static_cast<int>(call.point->y)));
    case WindowOp::CursorPosition: return cursor_position(h, scale);
    case WindowOp::AllWindows: return json::array({h.context.window.label});
    case WindowOp::SetTitle: gtk_window_set_title(w, call.text.c_str()); return json(nullptr);
    case WindowOp::SetAlwaysOnTop: gtk_window_set_keep_above(w, call.flag); return json(nullptr);
    case WindowOp::SetSize: {
      // A size is an outer size, the unit outer_size answers in.
      const double factor = call.size.logical ? scale : 1;
      set_outer_size(h, static_cast<int>(std::lround(call.size.width * factor)),
                     static_cast<int>(std::lround(call.size.height * factor)));
      return json(nullptr);
    }
    case WindowOp::SetPosition: {
      // Same conversion as for SetSize, so a position read from OuterPosition can be sent back as
      // a physical one.
      const double factor = call.position.logical ? scale : 1;
      set_outer_position(h, static_cast<int>(std::lround(call.position.x * factor)),
                         static_cast<int>(std::lround(call.position.y * factor)));
      return json(nullptr);
    }
    case WindowOp::SetMinSize: set_min_size(h, call.min_size, scale); return json(nullptr);
    case WindowOp::Maximize: gtk_window_maximize(w); return json(nullptr);
    case WindowOp::Unmaximize: gtk_window_unmaximize(w); return json(nullptr);
    case WindowOp::ToggleMaximize:
      if (window_maximized(h)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
      return json(nullptr);
    case WindowOp::StartDragging: {
      TOLVY_TRY(begin_window_move(h));
      return json(nullptr);
    }
    // The shell's own drag-region helpers need nothing from a decorated window.
    case WindowOp::DragRegionEvent: return json(nullptr);
    case WindowOp::SetZoom:
      // Written as a negated range test so that NaN, which fails every comparison, is rejected
      // too.
      if (!(call.number >= kMinZoom && call.number <= kMaxZoom)) return err("value: zoom out of range");
      webkit_web_view_set_zoom_level(h.view, call.number);
      return json(nullptr);
    case WindowOp::AllWebviews: {
      json v = json::object();
      v["label"] = h.context.window.label;
      v["windowLabel"] = h.context.window.label;
      return json::array({v});
    }
    case WindowOp::WebviewPosition: return position_json(0, 0);
    case WindowOp::WebviewSize: {
      GtkWidget* v = GTK_WIDGET(h.view);
      // The allocation is in logical pixels; multiplying by the scale gives physical ones, as for
      // the cursor position.
      return size_json(gtk_widget_get_allocated_width(v) * scale, gtk_widget_get_allocated_height(v) * scale);
    }
    case WindowOp::ToggleDevtools:
#ifndef NDEBUG
      // Shown only in builds without NDEBUG; elsewhere the call still succeeds and does nothing.
      if (WebKitWebInspector* inspector = webkit_web_view_get_inspector(h.view)) webkit_web_inspector_show(inspector);
#endif
      return json(nullptr);
    case WindowOp::StateFilename: return json(kWindowStateFile);
    case WindowOp::SaveState: {
      TOLVY_TRY(save_state(h));
      return json(nullptr);
    }
    case WindowOp::RestoreState: restore_state(h); return json(nullptr);
  }
  // Reached by an operation that has no case above. Leaving out a default lets the compiler warn
  // when a new enumerator is not handled.
  return window_op_unavailable(call);
}

}  // namespace

Result<json> GtkBackend::window_op(const std::string& name, const json& args) {
  TOLVY_TRY(check_window_target(name, args, host_.context.window.label));
  DesktopHost* h = &host_;
  // The arguments are parsed while the lambda is built, on the calling thread, so the JSON itself
  // does not cross threads. A parse error is reported only after the window check, so a closed
  // window is the answer even for bad arguments.
  return call_on_main<json>([h, call = read_window_call(name, args)]() -> Result<json> {
    if (!h->window || !h->view) return err(kWindowGone);
    if (!call.ok()) return err(call.error(), call.code());
    return serve_on_main(*h, call.value());
  });
}

Result<std::string> GtkBackend::message_box(const MessageBoxRequest& req) {
  DesktopHost* h = &host_;
  // The request is copied because the queued work may outlive this call: the end of the main loop
  // releases the caller early. `done` may be called long after this lambda returns, when the
  // dialog closes, and the caller stays blocked until then. On the main thread itself
  // `await_on_main` refuses the call.
  return await_on_main<std::string>([h, req](std::function<void(Result<std::string>)> done) {
    if (!h->window) return done(err(kWindowGone));
    show_message_box(h->window, req, std::move(done));
  });
}

Status GtkBackend::start_drag(const std::vector<std::string>& paths, const std::string& icon_path) {
  DesktopHost* h = &host_;
  // Paths and icon are copied for the same reason as the message box request. The bool carries no
  // information; it only gives `call_on_main` a value type, and the result is reduced to a Status
  // below.
  auto started = call_on_main<bool>([h, paths, icon_path]() -> Result<bool> {
    if (!h->window) return err(kWindowGone);
    TOLVY_TRY(begin_file_drag(*h, paths, icon_path));
    return true;
  });
  if (!started.ok()) return err(started.error());
  return {};
}

}  // namespace tolvy::shell::gtk
