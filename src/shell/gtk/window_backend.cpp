#include "shell/gtk/window_backend.h"

#include <cmath>

#include "shell/gtk/dialogs.h"
#include "shell/gtk/drag.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/window_geometry.h"
#include "shell/host/window_args.h"

namespace tolvy::shell::gtk {
namespace {

using nlohmann::json;

// The web view's zoom stays in the range the page's scale steps need.
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 5.0;

json monitor_or_null(const std::optional<MonitorFacts>& m) {
  if (!m) return json(nullptr);
  return monitor_json(m->name, m->bounds, m->work_area, m->scale);
}

// Logical pixels for a size or position the page gave in either unit.
int to_logical(double v, bool logical, int scale) {
  return static_cast<int>(std::lround(logical ? v : v / scale));
}

Result<json> window_main(DesktopHost& h, const std::string& op, const json& args) {
  GtkWindow* w = h.window;
  const int scale = window_scale(h);
  if (op == "outer_position") {
    Rect r = outer_rect(h);
    return position_json(r.x, r.y);
  }
  if (op == "inner_position") {
    Rect r = inner_rect(h);
    return position_json(r.x, r.y);
  }
  if (op == "outer_size") {
    Rect r = outer_rect(h);
    return size_json(r.width, r.height);
  }
  if (op == "inner_size") {
    Rect r = inner_rect(h);
    return size_json(r.width, r.height);
  }
  if (op == "scale_factor") return json(static_cast<double>(scale));
  if (op == "is_maximized") return json(window_maximized(h));
  if (op == "is_fullscreen") return json(window_fullscreen(h));
  if (op == "is_minimized") return json(window_minimized(h));
  if (op == "is_focused") return json(static_cast<bool>(gtk_window_is_active(w)));
  if (op == "is_decorated") return json(static_cast<bool>(gtk_window_get_decorated(w)));
  if (op == "is_resizable") return json(static_cast<bool>(gtk_window_get_resizable(w)));
  if (op == "is_maximizable") return json(static_cast<bool>(gtk_window_get_resizable(w)));
  if (op == "is_minimizable" || op == "is_closable") return json(true);
  if (op == "is_visible") return json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
  if (op == "is_enabled") return json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(w))));
  if (op == "is_always_on_top") {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    return json(gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ABOVE) != 0);
  }
  if (op == "title") {
    const char* t = gtk_window_get_title(w);
    return json(t ? t : "");
  }
  if (op == "theme") return json(h.dark_applied ? "dark" : "light");
  if (op == "current_monitor") return monitor_or_null(current_monitor(h));
  if (op == "primary_monitor") return monitor_or_null(primary_monitor(h));
  if (op == "available_monitors") {
    json list = json::array();
    for (const auto& m : all_monitors(h)) list.push_back(monitor_or_null(m));
    return list;
  }
  if (op == "monitor_from_point") {
    if (!args.contains("x") || !args.contains("y") || !args.at("x").is_number() || !args.at("y").is_number()) {
      return err("x, y: expected numbers");
    }
    return monitor_or_null(monitor_at(h, static_cast<int>(args.at("x").get<double>()),
                                      static_cast<int>(args.at("y").get<double>())));
  }
  if (op == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    gint x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x * scale, y * scale);
  }
  if (op == "get_all_windows") return json::array({h.context.window.label});

  if (op == "set_title") {
    TOLVY_ASSIGN(std::string title, read_text_arg(args));
    gtk_window_set_title(w, title.c_str());
    return json(nullptr);
  }
  if (op == "set_always_on_top") {
    TOLVY_ASSIGN(bool on, read_bool_arg(args));
    gtk_window_set_keep_above(w, on);
    return json(nullptr);
  }
  if (op == "set_size") {
    TOLVY_ASSIGN(SizeArg size, read_size_arg(args));
    // A size is an outer size, the unit outer_size answers in.
    if (size.logical) {
      size.width *= scale;
      size.height *= scale;
    }
    set_outer_size(h, static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
    return json(nullptr);
  }
  if (op == "set_position") {
    TOLVY_ASSIGN(PositionArg pos, read_position_arg(args));
    if (pos.logical) {
      pos.x *= scale;
      pos.y *= scale;
    }
    set_outer_position(h, static_cast<int>(std::lround(pos.x)), static_cast<int>(std::lround(pos.y)));
    return json(nullptr);
  }
  if (op == "set_min_size") {
    TOLVY_ASSIGN(auto size, read_optional_size_arg(args));
    GdkGeometry hints{};
    hints.min_width = size ? to_logical(size->width, size->logical, scale) : 0;
    hints.min_height = size ? to_logical(size->height, size->logical, scale) : 0;
    // A minimum larger than the screen (a high interface scale on a small
    // monitor) would push the window past its edges: it never exceeds the
    // work area.
    if (auto largest = largest_content_size(h)) {
      hints.min_width = std::min(hints.min_width, largest->first);
      hints.min_height = std::min(hints.min_height, largest->second);
    }
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // A window smaller than its new minimum grows to it.
    int cw = 0, ch = 0;
    gtk_window_get_size(w, &cw, &ch);
    if (!window_maximized(h) && (cw < hints.min_width || ch < hints.min_height)) {
      gtk_window_resize(w, std::max(cw, hints.min_width), std::max(ch, hints.min_height));
    }
    return json(nullptr);
  }
  const bool toggle = op == "internal_toggle_maximize";
  if (op == "maximize" || (toggle && !window_maximized(h))) {
    gtk_window_maximize(w);
    return json(nullptr);
  }
  if (op == "unmaximize" || toggle) {
    gtk_window_unmaximize(w);
    return json(nullptr);
  }
  if (op == "start_dragging") {
    TOLVY_TRY(begin_window_move(h));
    return json(nullptr);
  }
  // The shell's own drag-region helpers need nothing from a decorated window.
  if (op == "internal_on_mousemove" || op == "internal_on_mousedown") return json(nullptr);
  return err("plugin:window|" + op + " is not available");
}

Result<json> webview_main(DesktopHost& h, const std::string& op, const json& args) {
  if (op == "set_webview_zoom") {
    TOLVY_ASSIGN(double zoom, read_number_arg(args));
    if (!(zoom >= kMinZoom && zoom <= kMaxZoom)) return err("value: zoom out of range");
    webkit_web_view_set_zoom_level(h.view, zoom);
    return json(nullptr);
  }
  if (op == "get_all_webviews") {
    json v = json::object();
    v["label"] = h.context.window.label;
    v["windowLabel"] = h.context.window.label;
    return json::array({v});
  }
  const int scale = window_scale(h);
  if (op == "webview_position") return position_json(0, 0);
  if (op == "webview_size") {
    GtkWidget* v = GTK_WIDGET(h.view);
    return size_json(gtk_widget_get_allocated_width(v) * scale, gtk_widget_get_allocated_height(v) * scale);
  }
  if (op == "internal_toggle_devtools") {
#ifndef NDEBUG
    if (WebKitWebInspector* inspector = webkit_web_view_get_inspector(h.view)) webkit_web_inspector_show(inspector);
#endif
    return json(nullptr);
  }
  return err("plugin:webview|" + op + " is not available");
}

Result<json> window_state_main(DesktopHost& h, const std::string& op) {
  if (op == "filename") return json(kWindowStateFile);
  if (op == "save_window_state") {
    Status s = save_window_state(h.state_path, h.context.window.label, current_window_state(h));
    if (!s.ok()) return err(s.error());
    return json(nullptr);
  }
  if (op == "restore_state") {
    if (auto saved = load_window_state(h.state_path, h.context.window.label)) {
      restore_window_state(h, *saved);
      gtk_window_resize(h.window, h.normal.width, h.normal.height);
      restore_window_flags(h, *saved);
    }
    return json(nullptr);
  }
  return err("plugin:window-state|" + op + " is not available");
}

}  // namespace

Result<json> GtkBackend::window_op(const std::string& name, const json& args) {
  auto bar = name.find('|');
  if (name.rfind("plugin:", 0) != 0 || bar == std::string::npos) return err(name + " is not available");
  std::string plugin = name.substr(7, bar - 7);
  std::string op = name.substr(bar + 1);
  TOLVY_TRY(check_label(args, host_.context.window.label));
  DesktopHost* h = &host_;
  return call_on_main<json>([h, plugin, op, args]() -> Result<json> {
    if (!h->window || !h->view) return err(kWindowGone);
    if (plugin == "window") return window_main(*h, op, args);
    if (plugin == "webview") return webview_main(*h, op, args);
    if (plugin == "window-state") return window_state_main(*h, op);
    return err("plugin:" + plugin + "|" + op + " is not available");
  });
}

Result<std::string> GtkBackend::message_box(const MessageBoxRequest& req) {
  DesktopHost* h = &host_;
  return await_on_main<std::string>([h, req](std::function<void(Result<std::string>)> done) {
    if (!h->window) return done(err(kWindowGone));
    show_message_box(h->window, req, std::move(done));
  });
}

Status GtkBackend::start_drag(const std::vector<std::string>& paths, const std::string& icon_path) {
  DesktopHost* h = &host_;
  auto started = call_on_main<bool>([h, paths, icon_path]() -> Result<bool> {
    if (!h->window) return err(kWindowGone);
    TOLVY_TRY(begin_file_drag(*h, paths, icon_path));
    return true;
  });
  if (!started.ok()) return err(started.error());
  return {};
}

}  // namespace tolvy::shell::gtk
