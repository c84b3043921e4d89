// Events on their way to the page: pushed from any thread without waiting
// for anyone, read in push order by each attached reader (an event stream,
// the desktop's delivery to its web view). While no reader is attached the
// newest events are kept for the next one, so a page that connects late
// still sees what was sent meanwhile. All members are safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tolvy::shell {

struct QueuedEvent {
  std::uint64_t seq = 0;
  std::string name;
  std::string payload_json;
};

class EventQueue {
 public:
  static constexpr std::size_t kDefaultBacklog = 1000;

  explicit EventQueue(std::size_t backlog = kDefaultBacklog) : backlog_(backlog) {}

  // Appends an event behind every earlier one; never blocks on readers.
  void push(std::string name, std::string payload_json);

  // Called after every push, on the pushing thread, outside the queue's lock:
  // lets an event loop learn of new events without a thread waiting in take.
  // Set once, before anything is pushed.
  void on_push(std::function<void()> notify) { notify_ = std::move(notify); }

  // A new reader; it starts with the events still kept.
  std::uint64_t attach();
  void detach(std::uint64_t reader);

  // The reader's next events in order; waits up to `timeout` when there are
  // none. Empty on timeout, for an unknown reader, and once closed.
  std::vector<QueuedEvent> take(std::uint64_t reader, std::chrono::milliseconds timeout);

  // Wakes every reader; `take` answers empty from then on.
  void close();
  bool closed() const;

 private:
  void trim_locked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<QueuedEvent> events_;
  std::map<std::uint64_t, std::uint64_t> cursors_;  // reader -> next seq
  std::uint64_t next_seq_ = 1;
  std::uint64_t next_reader_ = 1;
  std::size_t backlog_;
  bool closed_ = false;
  std::function<void()> notify_;
};

}  // namespace tolvy::shell
