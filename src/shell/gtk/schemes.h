// The two custom URI schemes of the web view: "tolvy://localhost/..." serves
// the embedded page (the entry document with the content security policy),
// "asset://localhost/<encoded path>" serves local files whole or by byte
// ranges, for the player. Registered once on the main thread; WebKit calls
// the handlers there.
#pragma once

#include "shell/gtk/desktop_host.h"

namespace tolvy::shell::gtk {

// Registers both schemes on `context` and marks them secure and CORS-enabled.
void register_schemes(WebKitWebContext* context, DesktopHost& host);

}  // namespace tolvy::shell::gtk
