// The core's platform in the desktop window: events go through the event
// queue to the page, the folder picker and questions are native dialogs
// shown on the main loop while the calling thread waits, the file manager and
// links go to the Linux desktop services, and the theme to the
// window. Safe from any thread but the main one (dialogs wait for it).
#pragma once

#include "app/platform.h"
#include "shell/gtk/desktop_host.h"

namespace tolvy::shell::gtk {

class DesktopPlatform : public Platform {
 public:
  explicit DesktopPlatform(DesktopHost& host) : host_(host) {}

  void emit(const std::string& event, const std::string& payload_json) override;
  std::optional<std::string> pick_folder() override;
  bool ask(const std::string& title, const std::string& message, MessageKind kind) override;
  Status reveal(const std::vector<std::string>& paths) override;
  Status open_url(const std::string& url) override;
  Status show_properties(const std::string& path) override;
  Status set_window_theme(WindowTheme theme) override;

 private:
  DesktopHost& host_;
};

}  // namespace tolvy::shell::gtk
