// A Platform that records what the core asked of it. Trash can be sent to the
// real freedesktop Trash (point XDG_DATA_HOME at a temporary folder) or made
// to fail with a given text.
#pragma once

#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"

namespace tolvy::test {

struct RecordedEvent {
  std::string name;
  std::string payload;  // JSON text
};

class FakePlatform : public Platform {
 public:
  void emit(const std::string& event, const std::string& payload_json) override;
  std::optional<std::string> pick_folder() override;
  bool ask(const std::string& title, const std::string& message, MessageKind kind) override;
  // Records the path; with trash_error fails with it, with real_trash moves
  // the entry to the real Trash, else leaves it where it is.
  Status trash_at(int parent_fd, const std::string& name, const std::string& path,
                  const paths::FileIdentity& checked) override;
  Status reveal(const std::vector<std::string>& paths) override;
  Status open_url(const std::string& url) override;
  Status show_properties(const std::string& path) override;
  Status set_window_theme(WindowTheme theme) override;

  // Scripted answers.
  std::deque<std::optional<std::string>> picked_folders;  // pick_folder pops one; empty = cancel
  bool ask_answer = true;
  bool has_window = true;
  bool real_trash = false;                     // use the real Trash
  std::optional<std::string> trash_error;      // fail every trash with this text
  std::function<void()> before_trash_at;       // runs just before the real Trash moves an entry
  std::optional<std::string> properties_error;

  // Recordings.
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> event_names() const;
  // Blocks until an event with this name was emitted `count` times, or the
  // timeout passed; returns whether it happened.
  bool wait_for(const std::string& name, int count = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  void clear_events();
  std::vector<std::string> trashed;
  std::vector<std::vector<std::string>> revealed;
  std::vector<std::string> opened_urls;
  std::vector<std::string> properties_shown;
  std::vector<WindowTheme> themes;
  int picker_calls = 0;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
};

}  // namespace tolvy::test
