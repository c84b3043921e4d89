// The main window's geometry as the page and the state file see it: outer
// and inner rectangles in physical pixels, the monitor it is on with its
// work area, the size and place it has when neither maximized nor full
// screen, and the saving and restoring of its state between runs. Main
// thread only.
#pragma once

#include <optional>

#include "shell/gtk/desktop_host.h"
#include "shell/host/window_args.h"

namespace tolvy::shell::gtk {

struct MonitorFacts {
  std::string name;
  Rect bounds;     // physical pixels
  Rect work_area;  // physical pixels
  double scale = 1;
};

// The window's scale factor (physical pixels per logical pixel).
int window_scale(DesktopHost& host);
// The frame's rectangle (the window with its decorations).
Rect outer_rect(DesktopHost& host);
// The content's rectangle (without decorations).
Rect inner_rect(DesktopHost& host);
bool window_maximized(DesktopHost& host);
bool window_fullscreen(DesktopHost& host);
bool window_minimized(DesktopHost& host);

// The monitor that shows most of the window; nullopt when none is known.
std::optional<MonitorFacts> current_monitor(DesktopHost& host);
std::optional<MonitorFacts> primary_monitor(DesktopHost& host);
std::vector<MonitorFacts> all_monitors(DesktopHost& host);
std::optional<MonitorFacts> monitor_at(DesktopHost& host, int x, int y);

// Connects the window's configure and state signals: keeps the normal
// geometry and sends the page "tolvy://resize" and "tolvy://move".
void track_window_geometry(DesktopHost& host);

// The state to keep for the next run.
SavedWindow current_window_state(DesktopHost& host);
// Writes it to the state file; a failure is reported on stderr.
void save_window_state_now(DesktopHost& host);
// Applies a saved state to the window before it is shown: size (never
// below the minimum), place (only when it is on a present monitor),
// decorations.
void restore_window_state(DesktopHost& host, const SavedWindow& saved);
// After showing: maximized and full screen.
void restore_window_flags(DesktopHost& host, const SavedWindow& saved);

}  // namespace tolvy::shell::gtk
