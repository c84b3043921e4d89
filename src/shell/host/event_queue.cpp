#include "shell/host/event_queue.h"

#include <algorithm>

namespace tolvy::shell {
namespace {

std::size_t size_of(const QueuedEvent& e) { return e.name.size() + e.payload_json.size(); }

}  // namespace

void EventQueue::push(std::string name, std::string payload_json) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    events_.push_back(QueuedEvent{next_seq_++, std::move(name), std::move(payload_json)});
    bytes_ += size_of(events_.back());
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
  dropped_.erase(reader);
  trim_locked();
}

std::vector<QueuedEvent> EventQueue::take(std::uint64_t reader, std::chrono::milliseconds timeout,
                                          std::size_t max_bytes) {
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
  std::size_t taken = 0;
  // Events are in seq order; skip to the reader's cursor.
  auto e = std::lower_bound(events_.begin(), events_.end(), it->second,
                            [](const QueuedEvent& q, std::uint64_t seq) { return q.seq < seq; });
  for (; e != events_.end(); ++e) {
    if (!out.empty() && taken + size_of(*e) > max_bytes) break;
    taken += size_of(*e);
    out.push_back(*e);
  }
  it->second = out.empty() ? it->second : out.back().seq + 1;
  trim_locked();
  return out;
}

bool EventQueue::dropped(std::uint64_t reader) const {
  std::lock_guard<std::mutex> l(mutex_);
  return dropped_.count(reader) > 0;
}

std::size_t EventQueue::kept_bytes() const {
  std::lock_guard<std::mutex> l(mutex_);
  return bytes_;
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

void EventQueue::pop_front_locked() {
  bytes_ -= size_of(events_.front());
  events_.pop_front();
}

void EventQueue::trim_locked() {
  if (cursors_.empty()) {
    while (!events_.empty() && (events_.size() > limits_.backlog_events || bytes_ > limits_.backlog_bytes)) {
      pop_front_locked();
    }
    return;
  }
  // A reader that stops reading must not make the queue grow without end:
  // past the bound the oldest events go, and a reader that still needed one
  // of them is dropped rather than left with a gap.
  // The newest event always stays, so a reader that keeps up is never dropped.
  while (events_.size() > 1 && (events_.size() > limits_.reader_events || bytes_ > limits_.reader_bytes)) {
    const std::uint64_t lost = events_.front().seq;
    pop_front_locked();
    for (auto r = cursors_.begin(); r != cursors_.end();) {
      if (r->second <= lost) {
        dropped_.insert(r->first);
        r = cursors_.erase(r);
      } else {
        ++r;
      }
    }
  }
  std::uint64_t oldest = next_seq_;
  for (const auto& [reader, seq] : cursors_) oldest = std::min(oldest, seq);
  while (!events_.empty() && events_.front().seq < oldest) pop_front_locked();
}

}  // namespace tolvy::shell
