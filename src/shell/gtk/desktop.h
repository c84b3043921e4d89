// The desktop host: the GTK 3 window labelled "main" with its WebKitGTK view,
// serving the embedded page, the bridge (host/bridge.js with the desktop
// transport), the commands through the shared IPC layer and the file-asset
// scheme. Runs on the main thread; commands run where the command table
// schedules them (most on the FIFO command thread).
#pragma once

#include "app/state.h"

namespace tolvy::shell {

// What run_desktop answers when GTK cannot open a display; nothing has run.
inline constexpr int kNoDisplay = -2;

// Opens the main window and runs the GTK main loop until it closes; returns
// the process exit status. Installs the host's Platform into `app`
// (install_platform, host/platform_slot.h) and then calls `set_up` before
// the page can call anything. Answers kNoDisplay, having done nothing else,
// when GTK cannot be initialised.
int run_desktop(App& app, void (*set_up)(App&), int argc, char** argv);

}  // namespace tolvy::shell
