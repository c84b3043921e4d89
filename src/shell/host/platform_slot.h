// The Platform that `run` gives the App before it knows which host will serve:
// a forwarder that the chosen host (GTK window or loopback server) fills with
// its own Platform once, before `setup_app` and before any command runs.
// Forwarding is safe from any thread once installed.
#pragma once

#include <atomic>

#include "app/platform.h"
#include "app/state.h"

namespace tolvy::shell {

// Text of the window calls made before a host installed its platform.
// The product's own message; keep it in Russian, word for word.
inline constexpr const char* kNoWindow = "Окно не найдено";
inline constexpr const char* kNoHost = "No host is serving the page yet";

class PlatformSlot : public Platform {
 public:
  // Points every call at `target`; the target must outlive the App.
  void install(Platform& target) { target_.store(&target); }

  void emit(const std::string& event, const std::string& payload_json) override;
  std::optional<std::string> pick_folder() override;
  void pick_folder_async(std::function<void(std::optional<std::string>)> done) override;
  bool ask(const std::string& title, const std::string& message, MessageKind kind) override;
  Status reveal(const std::vector<std::string>& paths) override;
  Status open_url(const std::string& url) override;
  Status show_properties(const std::string& path) override;
  Status set_window_theme(WindowTheme theme) override;

 private:
  std::atomic<Platform*> target_{nullptr};
};

// Installs a host's platform into the App that `run` built (whose platform is
// always a PlatformSlot); aborts when the App was built some other way.
void install_platform(App& app, Platform& target);

}  // namespace tolvy::shell
