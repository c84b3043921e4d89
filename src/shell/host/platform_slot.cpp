/*
 * Forwards each platform call to the host installed through install_platform, and gives a fixed
 * fallback while there is none. Each method loads the atomic pointer once into a local, so the
 * null test and the call use the same target.
 */
#include "shell/host/platform_slot.h"

#include <cstdio>
#include <cstdlib>

#include "util/log.h"

namespace tolvy::shell {

void PlatformSlot::emit(const std::string& event, const std::string& payload_json) {
  // Events before a host exists have no page to reach.
  if (Platform* p = target_.load()) p->emit(event, payload_json);
}

std::optional<std::string> PlatformSlot::pick_folder() {
  if (Platform* p = target_.load()) return p->pick_folder();
  return std::nullopt;
}

void PlatformSlot::pick_folder_async(std::function<void(std::optional<std::string>)> done) {
  if (Platform* p = target_.load()) return p->pick_folder_async(std::move(done));
  // The callback still runs, at once and on the calling thread, so a caller waiting for a folder
  // is not left hanging.
  done(std::nullopt);
}

bool PlatformSlot::ask(const std::string& title, const std::string& message, MessageKind kind) {
  if (Platform* p = target_.load()) return p->ask(title, message, kind);
  // Without a host nobody can be asked, and the question counts as declined.
  return false;
}

Status PlatformSlot::reveal(const std::vector<std::string>& paths) {
  if (Platform* p = target_.load()) return p->reveal(paths);
  return err(kNoHost);
}

Status PlatformSlot::open_url(const std::string& url) {
  if (Platform* p = target_.load()) return p->open_url(url);
  return err(kNoHost);
}

Status PlatformSlot::show_properties(const std::string& path) {
  if (Platform* p = target_.load()) return p->show_properties(path);
  return err(kNoHost);
}

Status PlatformSlot::set_window_theme(WindowTheme theme) {
  if (Platform* p = target_.load()) return p->set_window_theme(theme);
  return err(kNoWindow);
}

void install_platform(App& app, Platform& target) {
  // The cast gives null for any other Platform type, which could not take a target.
  auto* slot = dynamic_cast<PlatformSlot*>(&app.platform);
  if (!slot) {
    log_fatal_line("tolvy: the application was not built with a platform slot");
    std::abort();
  }
  slot->install(target);
}

}  // namespace tolvy::shell
