// Running window work on the GTK main thread from the command thread, a
// dialog thread or a job thread, and waiting for its answer. Once the main
// loop has ended, nothing more is run there and a waiting caller is let go at
// once with the "no window" text, so no thread is left waiting on a window
// that will never answer. Safe from any thread.
#pragma once

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/host/platform_slot.h"
#include "util/result.h"

namespace tolvy::shell::gtk {

// Text of a window call made after the window has gone.
inline constexpr const char* kWindowGone = kNoWindow;

// Names the calling thread as the one that runs the GTK main loop.
void bind_main_thread();
// True on that thread.
bool on_main_thread();

// Marks the main loop as ended: work posted from now on is dropped and every
// waiting caller is released with kWindowGone.
void mark_main_loop_ended();
bool main_loop_ended();

// Queues `work` on the main loop without waiting; dropped once it has ended.
void post_to_main(std::function<void()> work);

namespace detail {

// One answer handed from the main thread to a waiting caller.
template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;
  void put(T v) {
    {
      std::lock_guard<std::mutex> l(mutex);
      if (value) return;
      value.emplace(std::move(v));
    }
    cv.notify_all();
  }
};

// Wakes a waiting caller when the main loop ends (at once when it already
// has); the registration lasts as long as the object.
class Waiter {
 public:
  explicit Waiter(std::function<void()> wake);
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

 private:
  std::uint64_t id_ = 0;
};

}  // namespace detail

// Runs `work` on the main thread and returns its Result; runs it at once when
// already there. A caller whose work can no longer run gets kWindowGone.
template <class T>
Result<T> call_on_main(std::function<Result<T>()> work) {
  if (on_main_thread()) return work();
  if (main_loop_ended()) return err(kWindowGone);
  auto slot = std::make_shared<detail::Slot<Result<T>>>();
  detail::Waiter waiter([slot] { slot->put(Result<T>(err(kWindowGone))); });
  post_to_main([slot, work = std::move(work)] {
    try {
      slot->put(work());
    } catch (const std::exception& e) {
      slot->put(Result<T>(err(e.what())));
    }
  });
  std::unique_lock<std::mutex> l(slot->mutex);
  slot->cv.wait(l, [&] { return slot->value.has_value(); });
  return std::move(*slot->value);
}

// Starts `start` on the main thread, handing it a completion callback that
// may be called later (when a dialog closes); waits for that answer. A
// callback never called before the loop ends answers kWindowGone.
template <class T>
Result<T> await_on_main(std::function<void(std::function<void(Result<T>)>)> start) {
  if (on_main_thread()) {
    // A dialog started from the main thread would need a nested loop; the
    // host never does this, so it is refused rather than deadlocked.
    return err("a dialog cannot be awaited on the window's own thread");
  }
  if (main_loop_ended()) return err(kWindowGone);
  auto slot = std::make_shared<detail::Slot<Result<T>>>();
  detail::Waiter waiter([slot] { slot->put(Result<T>(err(kWindowGone))); });
  auto done = [slot](Result<T> r) { slot->put(std::move(r)); };
  post_to_main([start = std::move(start), done] {
    try {
      start(done);
    } catch (const std::exception& e) {
      done(Result<T>(err(e.what())));
    }
  });
  std::unique_lock<std::mutex> l(slot->mutex);
  slot->cv.wait(l, [&] { return slot->value.has_value(); });
  return std::move(*slot->value);
}

}  // namespace tolvy::shell::gtk
