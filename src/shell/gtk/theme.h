// The window theme: dark or light frame (GTK's prefer-dark setting), or the
// system's colour scheme (read from the desktop portal, then GNOME's setting,
// then the GTK theme's name) followed while it changes. `set_window_theme`
// may block on D-Bus and is called off the main thread; `apply_dark` runs on
// the main thread.
#pragma once

#include "shell/gtk/desktop_host.h"
#include "util/result.h"

namespace tolvy::shell::gtk {

// Applies `theme` to the window; "Окно не найдено" once the window is gone.
Status set_window_theme(DesktopHost& host, WindowTheme theme);

// Main thread: shows the dark or the light frame.
void apply_dark(DesktopHost& host, bool dark);

}  // namespace tolvy::shell::gtk
