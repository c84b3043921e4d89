// The web view's native tooltip (a `title` the pointer rests on, shown by
// GTK) held down once the page's content under it has changed: after a
// button press in the view, and when the page asks for it (a control that
// changed its label). WebKitGTK updates the tooltip only as the pointer
// moves, and its answer to a move made just before a press can arrive after
// the press and bring the old tooltip back over a menu the press opened; so
// it stays down until the pointer really moves. Main thread only.
#pragma once

#include "shell/gtk/desktop_host.h"

namespace tolvy::shell::gtk {

// Watches the view's presses and pointer moves and answers its tooltip
// queries while the tooltip is held down.
void install_tooltip_guard(DesktopHost& host);

// Takes a shown tooltip down now and keeps it down until the pointer moves.
void hide_tooltip(DesktopHost& host);

}  // namespace tolvy::shell::gtk
