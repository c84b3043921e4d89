/*
 * Carries the core's platform calls over to the desktop window and the Linux services. The two
 * dialog calls hand await_on_main a job that opens a dialog with a `done` callback, then wait for
 * the result it delivers; an error becomes the plain answer: no folder, or no. The other calls
 * forward their arguments and, where there is one, return the Status unchanged.
 */
#include "shell/gtk/desktop_platform.h"

#include "shell/gtk/bridge.h"
#include "shell/gtk/dialogs.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/theme.h"
#include "shell/linux/services.h"

namespace tolvy::shell::gtk {
namespace {

constexpr const char* kYes = "Yes";
constexpr const char* kNo = "No";

std::string kind_text(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
    case MessageKind::Info: break;
  }
  return "info";
}

}  // namespace

void DesktopPlatform::emit(const std::string& event, const std::string& payload_json) {
  emit_to_page(host_, event, payload_json);
}

std::optional<std::string> DesktopPlatform::pick_folder() {
  DesktopHost* h = &host_;
  auto picked = await_on_main<std::optional<std::string>>(
      [h](std::function<void(Result<std::optional<std::string>>)> done) {
        // The window is main-thread state, so it is tested inside the job rather than before the
        // wait.
        if (!h->window) return done(err(kWindowGone));
        show_folder_picker(h->window, std::move(done));
      });
  // A window that went away while the picker was open: nothing was chosen.
  return picked.ok() ? picked.value() : std::nullopt;
}

bool DesktopPlatform::ask(const std::string& title, const std::string& message, MessageKind kind) {
  MessageBoxRequest req{message, title, kind_text(kind), kYes, kNo};
  DesktopHost* h = &host_;
  auto answer = await_on_main<std::string>([h, req](std::function<void(Result<std::string>)> done) {
    if (!h->window) return done(err(kWindowGone));
    show_message_box(h->window, req, std::move(done));
  });
  // Closing the box answers "No", because the cancel label is set, and so yields false just as an
  // error does.
  return answer.ok() && answer.value() == kYes;
}


Status DesktopPlatform::reveal(const std::vector<std::string>& paths) { return reveal_paths(paths); }

// Without the qualifier the name would find this method and call it again.
Status DesktopPlatform::open_url(const std::string& url) { return shell::open_url(url); }

Status DesktopPlatform::show_properties(const std::string& path) { return shell::show_properties(path); }

Status DesktopPlatform::set_window_theme(WindowTheme theme) { return gtk::set_window_theme(host_, theme); }

}  // namespace tolvy::shell::gtk
