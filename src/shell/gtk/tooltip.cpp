#include "shell/gtk/tooltip.h"

namespace tolvy::shell::gtk {
namespace {

// While held, the view answers every tooltip query with "none": WebKit's own
// handler, which would show the text it was last told, does not run.
gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer data) {
  if (!static_cast<DesktopHost*>(data)->tooltip.held) return FALSE;
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

// A move to another point lets tooltips follow the pointer again; GTK and
// WebKit also send moves to the point where the pointer already is.
gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto& state = static_cast<DesktopHost*>(data)->tooltip;
  if (state.held && (event->x_root != state.x || event->y_root != state.y)) state.held = false;
  state.x = event->x_root;
  state.y = event->y_root;
  return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  host->tooltip.x = event->x_root;
  host->tooltip.y = event->y_root;
  hide_tooltip(*host);
  return FALSE;  // the web view handles the press as usual
}

}  // namespace

void install_tooltip_guard(DesktopHost& host) {
  GtkWidget* view = GTK_WIDGET(host.view);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), &host);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), &host);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), &host);
}

void hide_tooltip(DesktopHost& host) {
  if (!host.view) return;
  host.tooltip.held = true;
  // GTK asks the view again as if the pointer had moved, and hides the
  // tooltip on the answer "none".
  gtk_widget_trigger_tooltip_query(GTK_WIDGET(host.view));
}

}  // namespace tolvy::shell::gtk
