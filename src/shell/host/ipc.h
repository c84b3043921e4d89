// The page's IPC as both hosts serve it: the 39 commands go to the dispatcher,
// granted plug-in operations ("plugin:window|set_size", ...) to the shared
// handlers or to the host's backend, everything else is refused. Each call
// runs where the dispatcher's command table schedules it: on the one FIFO
// command thread (every plug-in operation too), or on arrival; never does
// library work on the GTK main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state.h"
#include "commands/dispatch.h"
#include "shell/host/command_thread.h"
#include "util/result.h"

namespace tolvy::shell {

struct MessageBoxRequest {
  std::string message;
  std::string title;
  std::string kind;          // "info", "warning", "error"
  std::string ok_label;      // "Ok" unless the page gave labels
  std::string cancel_label;  // "Cancel" unless the page gave labels
};

// What only a concrete host can do: its window, its dialogs, its drags.
// Called on the command thread; implementations marshal to their main loop.
class HostBackend {
 public:
  virtual ~HostBackend() = default;
  // A granted window or web-view operation, by its plug-in name
  // ("plugin:window|outer_size", "plugin:webview|set_webview_zoom", ...).
  virtual Result<nlohmann::json> window_op(const std::string& op, const nlohmann::json& args) = 0;
  // "plugin:dialog|message": the label of the button the user pressed.
  virtual Result<std::string> message_box(const MessageBoxRequest& req) = 0;
  // The same without holding the calling thread: `done` gets the label once
  // the user answered, from any thread. This default asks `message_box` on a
  // thread of its own; a host whose dialogs are asynchronous overrides it.
  virtual void message_box_async(const MessageBoxRequest& req, std::function<void(Result<std::string>)> done);
  // "plugin:drag|start_drag": drags these files out of the window.
  virtual Status start_drag(const std::vector<std::string>& paths, const std::string& icon_path) = 0;
};

// Routes one call from the page and answers it exactly once through `respond`:
// the application's commands go to the dispatcher ("Command {} not found" for
// a name it declines; `queue` takes a waiting command's later step),
// plug-in operations are checked against the granted table ("Command {} not
// allowed by ACL") and served. Runs where submit_ipc put it; a message box is
// answered later (`message_box_async`) so that a waiting dialog never holds
// up the calls behind it.
void handle_ipc(App& app, HostBackend& backend, const std::string& name,
                const commands::Payload& payload, commands::Responder respond,
                const commands::Queue& queue = {});

// Takes one call from the page as it arrives: draws its place in arrival
// order, then runs it as the command table schedules it (commands::
// schedule_of): queued on the command thread behind every call before it
// (plug-in operations and unknown names too), or handled at once on the
// calling thread (a cancel, answered without waiting behind a long command;
// a command that first waits for its dialog, whose library step is then
// queued).
void submit_ipc(CommandThread& commands, App& app, HostBackend& backend, const std::string& name,
                commands::Payload payload, commands::Responder respond);

// The folder that resource paths resolve against: the executable's folder,
// where the build puts the icons, or PREFIX/share/tolvy for an installed
// PREFIX/bin/tolvy.
std::string resource_dir();

}  // namespace tolvy::shell
