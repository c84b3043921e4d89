/*
 * Pairs dialog requests sent to the page with the callbacks waiting for their answers. ask_async
 * files a callback in waiting_ under a new id and pushes the request; answer or shutdown later
 * takes the entry out and runs the callback. Whichever removes the entry under mutex_ owns the
 * callback, so it cannot run twice. Callbacks run outside the lock and may therefore call the
 * broker again.
 */
#include "shell/http/dialogs.h"

#include <memory>

namespace tolvy::shell::http {

void DialogBroker::ask_async(nlohmann::json request, Done done) {
  std::string text;
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (!stopped_) {
      std::uint64_t id = next_id_++;
      request["id"] = id;
      // Invalid UTF-8 is replaced, where the default handler would throw.
      text = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      const auto kind = request.find("kind");
      // Filed before the push below, so that even an immediate answer finds its entry.
      waiting_[id] = Waiting{text, kind != request.end() && kind->is_string() ? kind->get<std::string>() : "",
                             std::move(done)};
    }
  }
  // Empty only after shutdown, since a dumped request holds at least its id.
  if (text.empty()) {
    done(std::nullopt);
    return;
  }
  events_.push(kDialogEvent, text);
}

std::optional<nlohmann::json> DialogBroker::ask(nlohmann::json request) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<nlohmann::json> answer;
  };
  // Shared with the callback, so the condition variable outlives notify_all even when the waiter
  // has already returned.
  auto slot = std::make_shared<Slot>();
  ask_async(std::move(request), [slot](std::optional<nlohmann::json> answer) {
    {
      std::lock_guard<std::mutex> l(slot->m);
      slot->answer = std::move(answer);
      slot->done = true;
    }
    slot->cv.notify_all();
  });
  std::unique_lock<std::mutex> l(slot->m);
  // The flag covers an answer that came before the wait. The thread that delivers answers must not
  // block here, or the wait cannot end.
  slot->cv.wait(l, [&] { return slot->done; });
  return std::move(slot->answer);
}

bool DialogBroker::answer(std::uint64_t id, nlohmann::json value) {
  Done done;
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) return false;
    done = std::move(it->second.done);
    waiting_.erase(it);
  }
  if (done) done(std::move(value));
  return true;
}

std::optional<std::string> DialogBroker::kind_of(std::uint64_t id) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return std::nullopt;
  return it->second.kind;
}

std::vector<std::pair<std::uint64_t, std::string>> DialogBroker::pending() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::pair<std::uint64_t, std::string>> out;
  out.reserve(waiting_.size());
  for (const auto& [id, w] : waiting_) out.emplace_back(id, w.request);
  return out;
}

void DialogBroker::shutdown() {
  std::map<std::uint64_t, Waiting> ended;
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopped_ = true;
    // Emptying the map under the lock makes a late answer find nothing and return false.
    ended.swap(waiting_);
  }
  for (auto& [id, w] : ended) {
    if (w.done) w.done(std::nullopt);
  }
}

}  // namespace tolvy::shell::http
