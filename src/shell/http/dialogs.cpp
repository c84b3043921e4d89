#include "shell/http/dialogs.h"

namespace tolvy::shell::http {

std::optional<nlohmann::json> DialogBroker::ask(nlohmann::json request) {
  std::unique_lock<std::mutex> l(mutex_);
  if (stopped_) return std::nullopt;
  std::uint64_t id = next_id_++;
  request["id"] = id;
  std::string text = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto kind = request.find("kind");
  waiting_[id] = Waiting{text, kind != request.end() && kind->is_string() ? kind->get<std::string>() : "", std::nullopt};
  events_.push(kDialogEvent, text);
  cv_.wait(l, [&] { return stopped_ || waiting_.at(id).answer.has_value(); });
  std::optional<nlohmann::json> answer = std::move(waiting_.at(id).answer);
  waiting_.erase(id);
  return answer;
}

bool DialogBroker::answer(std::uint64_t id, nlohmann::json value) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = waiting_.find(id);
    if (it == waiting_.end() || it->second.answer) return false;
    it->second.answer = std::move(value);
  }
  cv_.notify_all();
  return true;
}

std::optional<std::string> DialogBroker::kind_of(std::uint64_t id) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = waiting_.find(id);
  if (it == waiting_.end() || it->second.answer) return std::nullopt;
  return it->second.kind;
}

std::vector<std::pair<std::uint64_t, std::string>> DialogBroker::pending() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (const auto& [id, w] : waiting_) {
    if (!w.answer) out.emplace_back(id, w.request);
  }
  return out;
}

void DialogBroker::shutdown() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace tolvy::shell::http
