#include "shell/host/event_queue.h"

#include <algorithm>

namespace tolvy::shell {
namespace {

// A reader that stops reading must not make the queue grow without end: past
// this many kept events the oldest go, and that reader skips them.
constexpr std::size_t kMaxKept = 100000;

}  // namespace

void EventQueue::push(std::string name, std::string payload_json) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    events_.push_back(QueuedEvent{next_seq_++, std::move(name), std::move(payload_json)});
    trim_locked();
  }
  cv_.notify_all();
  if (notify_) notify_();
}

std::uint64_t EventQueue::attach() {
  std::lock_guard<std::mutex> l(mutex_);
  std::uint64_t id = next_reader_++;
  cursors_[id] = events_.empty() ? next_seq_ : events_.front().seq;
  return id;
}

void EventQueue::detach(std::uint64_t reader) {
  std::lock_guard<std::mutex> l(mutex_);
  cursors_.erase(reader);
  trim_locked();
}

std::vector<QueuedEvent> EventQueue::take(std::uint64_t reader, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mutex_);
  auto ready = [&] {
    if (closed_) return true;
    auto it = cursors_.find(reader);
    return it == cursors_.end() || it->second < next_seq_;
  };
  cv_.wait_for(l, timeout, ready);
  auto it = cursors_.find(reader);
  if (closed_ || it == cursors_.end()) return {};
  std::vector<QueuedEvent> out;
  for (const QueuedEvent& e : events_) {
    if (e.seq >= it->second) out.push_back(e);
  }
  it->second = next_seq_;
  trim_locked();
  return out;
}

void EventQueue::close() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool EventQueue::closed() const {
  std::lock_guard<std::mutex> l(mutex_);
  return closed_;
}

void EventQueue::trim_locked() {
  while (events_.size() > kMaxKept) events_.pop_front();
  if (cursors_.empty()) {
    while (events_.size() > backlog_) events_.pop_front();
    return;
  }
  std::uint64_t oldest = next_seq_;
  for (const auto& [reader, seq] : cursors_) oldest = std::min(oldest, seq);
  while (!events_.empty() && events_.front().seq < oldest) events_.pop_front();
}

}  // namespace tolvy::shell
