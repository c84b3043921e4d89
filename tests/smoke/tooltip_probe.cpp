// A hand on the mouse and an eye on GTK's tooltip window for the tooltip
// test: plays pointer steps through XTest at points of the Tolvy window
// (coordinates relative to its top-left corner) and watches whether a
// tooltip window (_NET_WM_WINDOW_TYPE_TOOLTIP) is mapped on the display:
//   tooltip_probe STEP...
//     move:X:Y         move the pointer there
//     by:DX:DY         move the pointer by DX, DY from where the last step left it
//     click:X:Y        move there, press and release the primary button
//     menu:X:Y         move there and at once press and release the secondary button
//     wait:MS          do nothing for MS milliseconds
//     shown:MS         wait up to MS for a tooltip to be mapped; fails if none
//     gone:MS          wait up to MS for no tooltip to be mapped; fails if one stays
//     none:MS          watch for MS; fails as soon as a tooltip is mapped
// Each step prints one line; exits 0 when every step held, 1 otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "x_pointer.h"

namespace {

using smoke::find_tolvy;
using smoke::move;
using smoke::pause_ms;

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool is_tooltip(Display* d, Window w) {
  Atom wm_type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom tooltip = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, w, wm_type, 0, 16, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == tooltip;
    XFree(data);
  }
  return found;
}

// The viewable top-level windows of the display that pass `test`; the first
// one's rectangle in `box` when given.
template <class Test>
int count_viewable(Display* d, Test test, XWindowAttributes* box = nullptr) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  int found = 0;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (!test(children[i])) continue;
    if (found++ == 0 && box) *box = attrs;
  }
  if (children) XFree(children);
  return found;
}

int tooltips(Display* d, XWindowAttributes* box = nullptr) {
  return count_viewable(d, [d](Window w) { return is_tooltip(d, w); }, box);
}

void click(Display* d, unsigned int which) {
  XTestFakeButtonEvent(d, which, True, CurrentTime);
  XFlush(d);
  pause_ms(60);
  XTestFakeButtonEvent(d, which, False, CurrentTime);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "tooltip_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(smoke::ignore_x_error);
  int ox = 0, oy = 0;
  for (int i = 0; i < 100 && !find_tolvy(d, &ox, &oy); ++i) pause_ms(100);
  bool held = true;
  int px = 0, py = 0;  // where the last step left the pointer, in window coordinates
  for (int i = 1; i < argc; ++i) {
    char kind[16] = {0};
    int a = 0, b = 0;
    int read = std::sscanf(argv[i], "%15[a-z]:%d:%d", kind, &a, &b);
    const std::string step = kind;
    const long long start = now_ms();
    if (step == "by" && read == 3) {
      a += px;
      b += py;
    }
    if ((step == "move" || step == "by" || step == "click" || step == "menu") && read == 3) {
      px = a;
      py = b;
      move(d, ox + a, oy + b);
      // A right click follows the move at once, as a quick hand does: the
      // press then reaches the window before WebKit's answer to the move.
      if (step == "click") pause_ms(50);
      if (step != "move" && step != "by") click(d, step == "click" ? 1 : 3);
      std::printf("%s: done\n", argv[i]);
    } else if (step == "wait" && read == 2) {
      pause_ms(a);
      std::printf("%s: done\n", argv[i]);
    } else if ((step == "shown" || step == "gone") && read == 2) {
      const bool want = step == "shown";
      XWindowAttributes box{};
      while ((tooltips(d, &box) > 0) != want && now_ms() - start < a) pause_ms(25);
      const bool ok = (tooltips(d, &box) > 0) == want;
      held = held && ok;
      if (want && ok) {
        std::printf("%s: ok after %lld ms at %d,%d %dx%d\n", argv[i], now_ms() - start, box.x - ox, box.y - oy,
                    box.width, box.height);
      } else {
        std::printf("%s: %s after %lld ms\n", argv[i], ok ? "ok" : "FAILED", now_ms() - start);
      }
    } else if (step == "none" && read == 2) {
      XWindowAttributes box{};
      bool seen = false;
      while (!seen && now_ms() - start < a) {
        seen = tooltips(d, &box) > 0;
        if (!seen) pause_ms(25);
      }
      held = held && !seen;
      if (seen) {
        std::printf("%s: FAILED: a tooltip at %d,%d %dx%d after %lld ms\n", argv[i], box.x - ox, box.y - oy,
                    box.width, box.height, now_ms() - start);
      } else {
        std::printf("%s: ok\n", argv[i]);
      }
    } else {
      std::fprintf(stderr, "tooltip_probe: bad step %s\n", argv[i]);
      return 2;
    }
    std::fflush(stdout);
  }
  XCloseDisplay(d);
  return held ? 0 : 1;
}
