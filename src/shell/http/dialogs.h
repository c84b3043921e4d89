// Dialogs of the loopback host: a request goes to the page over the event
// stream as a "tolvy://dialog" event carrying an id, and the page answers it
// with POST /dialog/ID (the bridge asks the user with the browser's prompt or
// confirm). A waiting dialog is an entry with a callback, not a thread: the
// answer runs the callback on the thread that delivered it. Safe from any
// thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/host/event_queue.h"

namespace tolvy::shell::http {

inline constexpr const char* kDialogEvent = "tolvy://dialog";

class DialogBroker {
 public:
  using Done = std::function<void(std::optional<nlohmann::json>)>;

  explicit DialogBroker(EventQueue& events) : events_(events) {}

  // Sends `request` (an object; "id" is added) to the page and returns at
  // once; `done` gets the answer later, or nullopt when the broker shuts down
  // first (at once when it already has).
  void ask_async(nlohmann::json request, Done done);

  // The same, waiting on the calling thread for the answer.
  std::optional<nlohmann::json> ask(nlohmann::json request);

  // Hands the page's answer to the waiting dialog; false when no dialog with
  // this id waits.
  bool answer(std::uint64_t id, nlohmann::json value);

  // The "kind" of the request waiting under this id, when one waits.
  std::optional<std::string> kind_of(std::uint64_t id) const;

  // The requests still waiting (JSON texts with their ids), oldest first: a
  // page that connects later must still see them.
  std::vector<std::pair<std::uint64_t, std::string>> pending() const;

  // Ends every wait with nullopt.
  void shutdown();

 private:
  struct Waiting {
    std::string request;
    std::string kind;
    Done done;
  };

  EventQueue& events_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Waiting> waiting_;
  std::uint64_t next_id_ = 1;
  bool stopped_ = false;
};

}  // namespace tolvy::shell::http
