// The window geometry kept from one run to the next: size, position,
// maximized, visible, decorations and full screen of each window, by label,
// in "$XDG_CONFIG_HOME/com.quenvar.tolvy/.window-state.json" (XDG_CONFIG_HOME
// unset → ~/.config). Sizes and positions are in the window system's logical
// pixels, as GTK reports them. Plain file work; call from one thread at a time.
#pragma once

#include <optional>
#include <string>

#include "util/result.h"

namespace tolvy::shell::gtk {

struct SavedWindow {
  int width = 0, height = 0;  // the window's content, without the frame
  std::optional<int> x, y;    // the frame's top-left corner
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// The state file's path for the application `identifier`; empty when neither
// XDG_CONFIG_HOME nor a home folder is known.
std::string window_state_path(const std::string& identifier);

// The saved state of `label`; nullopt when there is no file, no entry or an
// entry that does not read as a window (a line on stderr says which).
std::optional<SavedWindow> load_window_state(const std::string& path, const std::string& label);

// Writes the state of `label`, keeping the other windows' entries; the file
// is replaced whole, so a failed write leaves the previous one.
Status save_window_state(const std::string& path, const std::string& label, const SavedWindow& state);

}  // namespace tolvy::shell::gtk
