// The native dialogs of the desktop window: the message box (GtkMessageDialog)
// and the folder picker (GtkFileChooserDialog). Each is modal to the window
// and answers through a callback when it closes, so no nested main loop runs.
// Main thread only; callers on other threads use await_on_main.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/host/ipc.h"
#include "util/result.h"

namespace tolvy::shell::gtk {

// Shows the box; `done` gets the label of the pressed button (closing the box
// counts as the cancel button, or as OK when there is none).
void show_message_box(GtkWindow* parent, const MessageBoxRequest& request,
                      std::function<void(Result<std::string>)> done);

// Shows the folder picker (one folder, no title, no starting folder); `done`
// gets the chosen local path, or nullopt when the user cancelled.
void show_folder_picker(GtkWindow* parent, std::function<void(Result<std::optional<std::string>>)> done);

}  // namespace tolvy::shell::gtk
