// The desktop window's side of the page's plug-in operations: window and
// web-view operations (geometry in physical pixels, the current monitor with
// its work area, title, pin, maximize, zoom, moving the window), message
// boxes and dragging files out of the window. Called on the command thread
// (message boxes on a thread of their own); every call is carried out on the
// main loop and waited for.
#pragma once

#include "shell/gtk/desktop_host.h"
#include "shell/host/ipc.h"

namespace tolvy::shell::gtk {

class GtkBackend : public HostBackend {
 public:
  explicit GtkBackend(DesktopHost& host) : host_(host) {}

  Result<nlohmann::json> window_op(const std::string& op, const nlohmann::json& args) override;
  Result<std::string> message_box(const MessageBoxRequest& req) override;
  Status start_drag(const std::vector<std::string>& paths, const std::string& icon_path) override;

 private:
  DesktopHost& host_;
};

}  // namespace tolvy::shell::gtk
