// A drop target and a hand on the mouse for the drag-out test: shows a small
// window that accepts text/uri-list drops, then plays the given pointer
// actions on the X display through XTest, at points of the Tolvy window
// (coordinates relative to its top-left corner):
//   drag_probe OUT_FILE ACTION...
//     click:X:Y       press and release the primary button
//     shiftclick:X:Y  the same with Shift held
//     drag:X:Y        press at X,Y, move past the drag threshold, hold while
//                     the page checks the files, carry the pointer over the
//                     drop window and release there
// The URIs a drop delivers are written to OUT_FILE, one a line; exits 0 after
// a drop, 1 when none came.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "x_pointer.h"

namespace {

using smoke::find_tolvy;
using smoke::move;
using smoke::pause_ms;

constexpr int kDropX = 240;
constexpr int kDropY = 870;
constexpr int kDropW = 420;
constexpr int kDropH = 110;
constexpr int kWaitForDropSeconds = 40;

struct Action {
  std::string kind;
  int x = 0;
  int y = 0;
};

std::string out_path;
bool dropped = false;

void button(Display* d, bool down) {
  XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
  XFlush(d);
}

void shift(Display* d, bool down) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), down ? True : False, CurrentTime);
  XFlush(d);
}

void play(std::vector<Action> actions) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "drag_probe: cannot open the display for XTest\n");
    return;
  }
  int ox = 0, oy = 0;
  for (int i = 0; i < 100 && !find_tolvy(d, &ox, &oy); ++i) pause_ms(100);
  for (const Action& a : actions) {
    const int x = ox + a.x, y = oy + a.y;
    if (a.kind == "click" || a.kind == "shiftclick") {
      move(d, x, y);
      pause_ms(200);
      if (a.kind == "shiftclick") shift(d, true);
      button(d, true);
      pause_ms(80);
      button(d, false);
      if (a.kind == "shiftclick") shift(d, false);
      pause_ms(600);
    } else if (a.kind == "drag") {
      move(d, x, y);
      pause_ms(300);
      button(d, true);
      pause_ms(300);
      // Past the page's 5 px threshold, then held while the files are checked.
      for (int step = 1; step <= 4; ++step) {
        move(d, x + 4 * step, y + 2 * step);
        pause_ms(60);
      }
      pause_ms(3000);
      const int tx = kDropX + kDropW / 2, ty = kDropY + kDropH / 2;
      const int sx = x + 16, sy = y + 8;
      for (int step = 1; step <= 30; ++step) {
        move(d, sx + (tx - sx) * step / 30, sy + (ty - sy) * step / 30);
        pause_ms(60);
      }
      move(d, tx + 3, ty + 2);
      pause_ms(600);
      move(d, tx, ty);
      pause_ms(600);
      button(d, false);
      pause_ms(300);
    }
  }
  XCloseDisplay(d);
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                 gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  std::ofstream out(out_path);
  for (gchar** u = uris; u && *u; ++u) out << *u << "\n";
  out.close();
  dropped = uris != nullptr;
  g_strfreev(uris);
  gtk_drag_finish(context, dropped, FALSE, time);
  g_timeout_add(500, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drag_probe OUT_FILE ACTION...\n");
    return 2;
  }
  XInitThreads();
  gtk_init(&argc, &argv);
  out_path = argv[1];
  std::vector<Action> actions;
  for (int i = 2; i < argc; ++i) {
    Action a;
    char kind[32] = {0};
    if (std::sscanf(argv[i], "%31[a-z]:%d:%d", kind, &a.x, &a.y) != 3) {
      std::fprintf(stderr, "drag_probe: bad action %s\n", argv[i]);
      return 2;
    }
    a.kind = kind;
    actions.push_back(a);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drop target");
  gtk_window_set_default_size(GTK_WINDOW(window), kDropW, kDropH);
  gtk_window_move(GTK_WINDOW(window), kDropX, kDropY);
  GtkWidget* label = gtk_label_new("Drop samples here");
  gtk_container_add(GTK_CONTAINER(window), label);
  GtkTargetEntry uri_list = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), nullptr);
  gtk_widget_show_all(window);

  std::thread hand;
  g_timeout_add(800, [](gpointer data) -> gboolean {
    auto* args = static_cast<std::pair<std::thread*, std::vector<Action>*>*>(data);
    *args->first = std::thread(play, *args->second);
    return G_SOURCE_REMOVE;
  }, new std::pair<std::thread*, std::vector<Action>*>(&hand, &actions));
  g_timeout_add_seconds(kWaitForDropSeconds, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  if (hand.joinable()) hand.join();
  if (!dropped) std::fprintf(stderr, "drag_probe: nothing was dropped\n");
  return dropped ? 0 : 1;
}
