/*
 * Stands in for the platform by storing each request and answering from public fields that the
 * test sets beforehand. One mutex guards the recording, and emit also wakes threads blocked in
 * wait_for. Events are handed out as copies under the lock, while the other recordings are plain
 * fields, to be read once the calls that fill them are done.
 */
#include "support/fake_platform.h"

#include <algorithm>

namespace tolvy::test {

void FakePlatform::emit(const std::string& event, const std::string& payload_json) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    events_.push_back({event, payload_json});
  }
  // Wakes all waiters, since each may be waiting for a different name.
  cv_.notify_all();
}

std::optional<std::string> FakePlatform::pick_folder() {
  std::lock_guard<std::mutex> l(mutex_);
  ++picker_calls;
  // A queued nullopt and an empty queue both read as a cancel, and both are counted.
  if (picked_folders.empty()) return std::nullopt;
  auto v = picked_folders.front();
  picked_folders.pop_front();
  return v;
}

bool FakePlatform::ask(const std::string&, const std::string&, MessageKind) { return ask_answer; }

Status FakePlatform::trash_at(int parent_fd, const std::string& name, const std::string& path,
                              const paths::FileIdentity& checked) {
  {
    // Recorded before the outcome is known, so failed attempts are listed too. The lock ends here,
    // which lets before_trash_at call back into this object without a deadlock.
    std::lock_guard<std::mutex> l(mutex_);
    trashed.push_back(path);
  }
  if (trash_error) return err(*trash_error);
  if (!real_trash) return {};
  if (before_trash_at) before_trash_at();
  return Platform::trash_at(parent_fd, name, path, checked);
}

Status FakePlatform::reveal(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> l(mutex_);
  revealed.push_back(paths);
  return {};
}

Status FakePlatform::open_url(const std::string& url) {
  std::lock_guard<std::mutex> l(mutex_);
  opened_urls.push_back(url);
  return {};
}

Status FakePlatform::show_properties(const std::string& path) {
  std::lock_guard<std::mutex> l(mutex_);
  properties_shown.push_back(path);
  if (properties_error) return err(*properties_error);
  return {};
}

Status FakePlatform::set_window_theme(WindowTheme theme) {
  std::lock_guard<std::mutex> l(mutex_);
  // Without a window the theme isn't recorded, unlike show_properties, which records before it
  // fails.
  if (!has_window) return err("Окно не найдено");
  themes.push_back(theme);
  return {};
}

std::vector<RecordedEvent> FakePlatform::events() const {
  std::lock_guard<std::mutex> l(mutex_);
  return events_;
}

std::vector<std::string> FakePlatform::event_names() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::string> names;
  for (const auto& e : events_) names.push_back(e.name);
  return names;
}

bool FakePlatform::wait_for(const std::string& name, int count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> l(mutex_);
  // Counts the whole history, so events emitted before the call count too, back to the last
  // clear_events.
  return cv_.wait_for(l, timeout, [&] {
    return std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& e) { return e.name == name; }) >=
           count;
  });
}

void FakePlatform::clear_events() {
  std::lock_guard<std::mutex> l(mutex_);
  events_.clear();
}

}  // namespace tolvy::test
