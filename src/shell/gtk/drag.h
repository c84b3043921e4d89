// Drags that start from the page: moving the window by its title-bar spacer,
// and dragging sample files out of the window into other programs (a GTK
// drag offering text/uri-list). Both start from the button press the web
// view last received. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "shell/gtk/desktop_host.h"
#include "util/result.h"

namespace tolvy::shell::gtk {

// Prepares the drag source and starts following the web view's button presses.
void setup_drags(DesktopHost& host);

// Lets the window manager move the window with the pointer.
Status begin_window_move(DesktopHost& host);

// Drags the files (stored absolute paths of present files; see
// file_drag_uris) out of the window, with
// the image at `icon_path` when it loads.
Status begin_file_drag(DesktopHost& host, const std::vector<std::string>& paths, const std::string& icon_path);

}  // namespace tolvy::shell::gtk
