// Events on their way to the page: pushed from any thread without waiting
// for anyone, read in push order by each attached reader (an event stream,
// the desktop's delivery to its web view). While no reader is attached the
// newest events are kept for the next one, so a page that connects late
// still sees what was sent meanwhile. Memory is bounded in bytes as well as
// in events: a reader that falls further behind than the bound is dropped
// (it learns so from `dropped`), never waited for. All members are safe from
// any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tolvy::shell {

struct QueuedEvent {
  std::uint64_t seq = 0;
  std::string name;
  std::string payload_json;
};

struct EventQueueLimits {
  // Kept for a reader that is not attached yet: the newest this many events,
  std::size_t backlog_events = 1000;
  // and of those no more than this many bytes.
  std::size_t backlog_bytes = 4 * 1024 * 1024;
  // What one attached reader may fall behind by before it is dropped.
  std::size_t reader_events = 100000;
  std::size_t reader_bytes = 16 * 1024 * 1024;
};

class EventQueue {
 public:
  static constexpr std::size_t kDefaultBacklog = 1000;

  explicit EventQueue(std::size_t backlog = kDefaultBacklog) { limits_.backlog_events = backlog; }
  explicit EventQueue(EventQueueLimits limits) : limits_(limits) {}

  // Appends an event behind every earlier one; never blocks on readers.
  void push(std::string name, std::string payload_json);

  // Called after every push, on the pushing thread, outside the queue's lock:
  // lets an event loop learn of new events without a thread waiting in take.
  // Set once, before anything is pushed.
  void on_push(std::function<void()> notify) { notify_ = std::move(notify); }

  // A new reader; it starts with the events still kept.
  std::uint64_t attach();
  void detach(std::uint64_t reader);

  // The reader's next events in order, at most `max_bytes` of them (one
  // event at least, whatever its size); waits up to `timeout` when there are
  // none. Empty on timeout, for an unknown or dropped reader, and once closed.
  std::vector<QueuedEvent> take(std::uint64_t reader, std::chrono::milliseconds timeout,
                                std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

  // True once `reader` fell behind past the bound and lost events: its
  // stream should end, so that the page reconnects and reloads.
  bool dropped(std::uint64_t reader) const;

  // The bytes the queue holds now (events' names and payloads).
  std::size_t kept_bytes() const;

  // Wakes every reader; `take` answers empty from then on.
  void close();
  bool closed() const;

 private:
  void trim_locked();
  void pop_front_locked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<QueuedEvent> events_;
  std::size_t bytes_ = 0;
  std::map<std::uint64_t, std::uint64_t> cursors_;  // reader -> next seq
  std::set<std::uint64_t> dropped_;
  std::uint64_t next_seq_ = 1;
  std::uint64_t next_reader_ = 1;
  EventQueueLimits limits_;
  bool closed_ = false;
  std::function<void()> notify_;
};

}  // namespace tolvy::shell
