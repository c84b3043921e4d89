/*
 * Converts between GTK's logical pixels and the physical pixels the page uses, and carries the
 * window's geometry from one run to the next. Readings from GTK are multiplied by a scale factor,
 * and the setters first take off what the decorations add, then divide. A configure handler tells
 * the page about changed outer sizes and places and keeps host.normal current. host.normal stays
 * in logical pixels: a restore seeds it and a save reads it back.
 */
#include "shell/gtk/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "shell/gtk/bridge.h"
#include "shell/host/window_ops.h"
#include "util/log.h"

namespace tolvy::shell::gtk {
namespace {

Rect scaled(const GdkRectangle& r, int scale) {
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// Uses the monitor's own scale factor, not the window's, so on a mixed-scale desktop each monitor
// is converted by its own factor. A monitor without a model string gets an empty name.
MonitorFacts facts_of(GdkMonitor* monitor) {
  MonitorFacts m;
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  m.bounds = scaled(geometry, scale);
  m.work_area = scaled(work, scale);
  m.scale = scale;
  return m;
}

GdkWindow* gdk_window_of(DesktopHost& host) {
  return host.window ? gtk_widget_get_window(GTK_WIDGET(host.window)) : nullptr;
}

// Without a GDK window (none exists before the window is realized) no flag is set, so the full
// screen and minimized checks answer false.
GdkWindowState state_of(DesktopHost& host) {
  GdkWindow* w = gdk_window_of(host);
  return w ? gdk_window_get_state(w) : GdkWindowState(0);
}

// The comparisons are strict, so rectangles that merely touch do not count: on a monitor spanning
// x 0 to 1920, a window at 1919 intersects and one at 1920 does not.
bool intersects(const GdkRectangle& a, const GdkRectangle& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  // While maximized or full screen the normal geometry is left alone; otherwise the screen-filling
  // size would be saved and the window would have nothing smaller to return to.
  if (!window_maximized(*host) && !window_fullscreen(*host)) {
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(host->window, &w, &h);
    gtk_window_get_position(host->window, &x, &y);
    host->normal.width = w;
    host->normal.height = h;
    host->normal.x = x;
    host->normal.y = y;
  }
  // The page records and later sets these sizes, so they are outer sizes
  // like the ones it reads.
  Rect outer = outer_rect(*host);
  // Configure events also arrive when just one of size and place changed, so both are compared
  // with the last values sent and the page hears about real changes.
  if (outer.width != host->last_width || outer.height != host->last_height) {
    host->last_width = outer.width;
    host->last_height = outer.height;
    emit_to_page(*host, kResizeEvent, size_json(outer.width, outer.height).dump());
  }
  if (outer.x != host->last_x || outer.y != host->last_y) {
    host->last_x = outer.x;
    host->last_y = outer.y;
    emit_to_page(*host, kMoveEvent, position_json(outer.x, outer.y).dump());
  }
  // FALSE lets GTK's other handlers for the event run; TRUE would stop them.
  return FALSE;
}

}  // namespace

int window_scale(DesktopHost& host) {
  return host.window ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(host.window))) : 1;
}

// Frame extents include the window manager's decorations. Until a GDK window exists, the size and
// position GTK holds stand in, without a frame. host.window must be set.
Rect outer_rect(DesktopHost& host) {
  int scale = window_scale(host);
  if (GdkWindow* w = gdk_window_of(host)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(w, &r);
    return scaled(r, scale);
  }
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(host.window, &x, &y);
  gtk_window_get_size(host.window, &width, &height);
  return scaled(GdkRectangle{x, y, width, height}, scale);
}

Rect inner_rect(DesktopHost& host) {
  int scale = window_scale(host);
  int x = 0, y = 0, width = 0, height = 0;
  if (GdkWindow* w = gdk_window_of(host)) gdk_window_get_origin(w, &x, &y);
  gtk_window_get_size(host.window, &width, &height);
  return scaled(GdkRectangle{x, y, width, height}, scale);
}

// Compares the frame with GTK's own position and size. At scale 2, an outer width of 1000 around a
// logical content width of 490 gives 1000 - 980 = 20 extra. Extra sizes are held at zero or more,
// while dx and dy may be negative.
FrameExtra frame_extra(DesktopHost& host) {
  int scale = window_scale(host);
  Rect outer = outer_rect(host);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(host.window, &x, &y);
  gtk_window_get_size(host.window, &width, &height);
  FrameExtra f;
  f.dx = outer.x - x * scale;
  f.dy = outer.y - y * scale;
  f.width = std::max(0, outer.width - width * scale);
  f.height = std::max(0, outer.height - height * scale);
  return f;
}

// The inverse of reading outer_rect(): at scale 2 with 20 pixels of frame, an outer width of 1000
// becomes (1000 - 20) / 2 = 490 logical. The floor of 1 is there because GTK accepts only positive
// sizes.
void set_outer_size(DesktopHost& host, int width, int height) {
  int scale = window_scale(host);
  FrameExtra f = frame_extra(host);
  int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(width - f.width) / scale)));
  int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(height - f.height) / scale)));
  gtk_window_resize(host.window, w, h);
}

void set_outer_position(DesktopHost& host, int x, int y) {
  int scale = window_scale(host);
  FrameExtra f = frame_extra(host);
  gtk_window_move(host.window, static_cast<int>(std::lround(static_cast<double>(x - f.dx) / scale)),
                  static_cast<int>(std::lround(static_cast<double>(y - f.dy) / scale)));
}

std::optional<std::pair<int, int>> largest_content_size(DesktopHost& host) {
  auto monitor = current_monitor(host);
  if (!monitor) return std::nullopt;
  int scale = window_scale(host);
  FrameExtra f = frame_extra(host);
  // Division rounds down so that content plus frame still fits: a work area 1920 wide less a frame
  // of 15 at scale 2 gives 952, which takes up 1919.
  return std::make_pair(std::max(1, (monitor->work_area.width - f.width) / scale),
                        std::max(1, (monitor->work_area.height - f.height) / scale));
}

bool window_maximized(DesktopHost& host) { return host.window && gtk_window_is_maximized(host.window); }

bool window_fullscreen(DesktopHost& host) { return (state_of(host) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }

bool window_minimized(DesktopHost& host) { return (state_of(host) & GDK_WINDOW_STATE_ICONIFIED) != 0; }

std::optional<MonitorFacts> current_monitor(DesktopHost& host) {
  GdkWindow* w = gdk_window_of(host);
  // A window that is not realized yet is on no monitor, so the primary one stands in.
  if (!w) return primary_monitor(host);
  GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(w), w);
  if (!m) return std::nullopt;
  return facts_of(m);
}

std::optional<MonitorFacts> primary_monitor(DesktopHost&) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // GDK may report no primary monitor, as on Wayland; the first one is used then.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return facts_of(m);
}

std::vector<MonitorFacts> all_monitors(DesktopHost&) {
  std::vector<MonitorFacts> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(facts_of(m));
  }
  return out;
}

std::optional<MonitorFacts> monitor_at(DesktopHost& host, int x, int y) {
  // The point comes in physical pixels; GDK takes logical ones.
  int scale = window_scale(host);
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // For a point outside the monitors GDK picks a nearby one, so a result does not prove that the
  // point is on it.
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, x / scale, y / scale);
  if (!m) return std::nullopt;
  return facts_of(m);
}

void track_window_geometry(DesktopHost& host) {
  // The handler keeps a pointer to host, so host must outlive the connection. Connecting twice
  // would run the handler twice per event.
  g_signal_connect(host.window, "configure-event", G_CALLBACK(on_configure), &host);
}

SavedWindow current_window_state(DesktopHost& host) {
  SavedWindow s = host.normal;
  // The normal size is still zero if nothing was restored and no configure event has been
  // recorded; the present size is used then.
  if (s.width <= 0 || s.height <= 0) gtk_window_get_size(host.window, &s.width, &s.height);
  s.maximized = window_maximized(host);
  s.fullscreen = window_fullscreen(host);
  s.visible = gtk_widget_get_visible(GTK_WIDGET(host.window));
  s.decorated = gtk_window_get_decorated(host.window);
  return s;
}

void save_window_state_now(DesktopHost& host) {
  if (!host.window) return;
  Status s = save_window_state(host.state_path, host.context.window.label, current_window_state(host));
  if (!s.ok()) log_line("tolvy: the window state was not saved: " + s.error());
}

void restore_window_state(DesktopHost& host, const SavedWindow& saved) {
  const WindowConfig& config = host.context.window;
  int width = std::max(saved.width, config.min_width);
  int height = std::max(saved.height, config.min_height);
  // The default size counts only until the window is first shown, so this has to run before that.
  gtk_window_set_default_size(host.window, width, height);
  // Seeding the normal geometry here means that a window which starts maximized and is closed that
  // way still saves its earlier size.
  host.normal = saved;
  host.normal.width = width;
  host.normal.height = height;

  // A place on a monitor that is gone would open the window out of sight.
  bool placed = false;
  if (saved.x && saved.y) {
    GdkRectangle wanted{*saved.x, *saved.y, width, height};
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle geometry;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
      // Saved places and monitor geometry are both in logical pixels, so they compare without
      // scaling. Any overlap is enough, even a single pixel.
      placed = placed || intersects(wanted, geometry);
    }
    if (placed) gtk_window_move(host.window, *saved.x, *saved.y);
  }
  // The unusable place is also dropped from the normal geometry, so it is not saved again; the
  // next configure event in the normal state records the real one.
  if (!placed) {
    host.normal.x.reset();
    host.normal.y.reset();
    gtk_window_set_position(host.window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(host.window, saved.decorated);
}

void restore_window_flags(DesktopHost& host, const SavedWindow& saved) {
  if (saved.maximized) gtk_window_maximize(host.window);
  if (saved.fullscreen) gtk_window_fullscreen(host.window);
}

}  // namespace tolvy::shell::gtk
