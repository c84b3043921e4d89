// The page's bridge in the desktop window: the bridge object injected as a
// user script at document start (host/bridge.js with the desktop transport),
// calls from the page received through a script message handler with reply
// and handed to the shared IPC layer (submit_ipc: the FIFO command thread, or
// on arrival, as the command table says), and events delivered to the page in
// order by evaluating script on the main loop. Set up on the main thread;
// `schedule_event_delivery` is safe from any thread.
#pragma once

#include "shell/gtk/desktop_host.h"
#include "shell/host/ipc.h"

namespace tolvy::shell::gtk {

// Adds the bridge script and the message handler to `manager`; calls go to
// `backend` through the shared IPC layer. Answers false (with a line on
// stderr) when the bridge script is not embedded.
bool install_bridge(WebKitUserContentManager* manager, DesktopHost& host, HostBackend& backend);

// Queues an event for the page (never waits) and has it delivered in order.
void emit_to_page(DesktopHost& host, const std::string& event, const std::string& payload_json);

// Delivers the queued events to the connected page on the main loop.
void schedule_event_delivery(DesktopHost& host);

// Forgets the page that is being replaced; events wait for the next one.
void disconnect_page(DesktopHost& host);

}  // namespace tolvy::shell::gtk
