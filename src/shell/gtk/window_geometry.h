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
// What the decorations add to the content, in physical pixels: the frame's
// origin relative to the window's own position and the extra width and
// height. Zero without decorations (no window manager frame, no CSD).
struct FrameExtra {
  int dx = 0, dy = 0, width = 0, height = 0;
};
FrameExtra frame_extra(DesktopHost& host);
// Resizes and moves so that outer_rect() becomes the given size or place:
// sizes and positions are read and set in the same unit, so reading the
// outer size and setting it again never grows or shrinks the window.
void set_outer_size(DesktopHost& host, int width, int height);
void set_outer_position(DesktopHost& host, int x, int y);
// The logical content size the minimum may take on the current monitor: its
// work area less the decorations. nullopt when no monitor is known.
std::optional<std::pair<int, int>> largest_content_size(DesktopHost& host);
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
