// What the smoke tests' X probes share: finding the Tolvy window on the
// display and moving the pointer through XTest. Header only; each probe is
// one executable.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <string>
#include <thread>

namespace smoke {

// Windows come and go while a probe walks the tree (a tooltip destroyed
// between XQueryTree and XGetWindowAttributes): such a request fails with
// BadWindow, which Xlib's default handler makes fatal. The callers check
// each request's status, so the error itself is dropped.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The window's title: _NET_WM_NAME, else WM_NAME.
inline std::string window_name(Display* d, Window w) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, net_name, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (name.empty()) {
    char* plain = nullptr;
    if (XFetchName(d, w, &plain) && plain) {
      name = plain;
      XFree(plain);
    }
  }
  return name;
}

// The top-left corner of the viewable top-level window whose title starts with "Tolvy".
inline bool find_tolvy(Display* d, int* x, int* y) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (window_name(d, children[i]).rfind("Tolvy", 0) != 0) continue;
    Window child;
    found = XTranslateCoordinates(d, children[i], root, 0, 0, x, y, &child);
  }
  if (children) XFree(children);
  return found;
}

inline void move(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
}

}  // namespace smoke
