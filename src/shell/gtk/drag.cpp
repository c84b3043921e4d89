#include "shell/gtk/drag.h"

#include "shell/gtk/main_thread.h"
#include "shell/host/drag_uris.h"

namespace tolvy::shell::gtk {
namespace {

constexpr const char* kUriListTarget = "text/uri-list";
constexpr guint kPrimaryButton = 1;

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    if (host->press.event) gdk_event_free(host->press.event);
    host->press.event = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    host->press.held = true;
  }
  return FALSE;  // the web view handles the press as usual
}

gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<DesktopHost*>(data)->press.held = false;
  return FALSE;
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  std::vector<gchar*> uris;
  for (auto& u : host->drag_uris) uris.push_back(u.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  host->drag_uris.clear();
  // The drag took the pointer grab: the web view never saw the release.
  host->press.held = false;
}

}  // namespace

void setup_drags(DesktopHost& host) {
  gtk_widget_add_events(GTK_WIDGET(host.view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(host.view, "button-press-event", G_CALLBACK(on_press), &host);
  g_signal_connect(host.view, "button-release-event", G_CALLBACK(on_release), &host);

  // An invisible widget is the drag's source, so that the web view's own drag
  // handling never sees our drag.
  host.drag_source = gtk_invisible_new();
  g_signal_connect(host.drag_source, "drag-data-get", G_CALLBACK(on_drag_data_get), &host);
  g_signal_connect(host.drag_source, "drag-end", G_CALLBACK(on_drag_end), &host);
}

Status begin_window_move(DesktopHost& host) {
  if (!host.window) return err(kWindowGone);
  GdkEvent* press = host.press.event;
  if (press && host.press.held) {
    gdouble x = 0, y = 0;
    guint button = kPrimaryButton;
    gdk_event_get_root_coords(press, &x, &y);
    gdk_event_get_button(press, &button);
    gtk_window_begin_move_drag(host.window, static_cast<gint>(button), static_cast<gint>(x), static_cast<gint>(y),
                               gdk_event_get_time(press));
    return {};
  }
  // No press to start from (the button is already up): follow the pointer.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(host.window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return err("There is no pointer to move the window with");
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(host.window, kPrimaryButton, x, y, GDK_CURRENT_TIME);
  return {};
}

Status begin_file_drag(DesktopHost& host, const std::vector<std::string>& paths, const std::string& icon_path) {
  // GTK can only start a drag from a press that is still held; started
  // later, the drag would stick to the pointer until the next click.
  if (paths.empty()) return err("There is no file to drag");
  if (!host.press.held || !host.press.event) return err("The mouse button was released before the drag could start");
  TOLVY_ASSIGN(std::vector<std::string> uris, file_drag_uris(paths));

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string(kUriListTarget), 0, 0);
  GdkEvent* press = host.press.event;
  GdkDragContext* context = gtk_drag_begin_with_coordinates(host.drag_source, targets, GDK_ACTION_COPY,
                                                            kPrimaryButton, press, -1, -1);
  gtk_target_list_unref(targets);
  if (!context) return err("Could not start the drag");
  host.drag_uris = std::move(uris);

  GError* error = nullptr;
  GdkPixbuf* icon = icon_path.empty() ? nullptr : gdk_pixbuf_new_from_file(icon_path.c_str(), &error);
  if (error) g_error_free(error);
  if (icon) {
    gtk_drag_set_icon_pixbuf(context, icon, 0, 0);
    g_object_unref(icon);
  } else {
    gtk_drag_set_icon_default(context);
  }
  return {};
}

}  // namespace tolvy::shell::gtk
