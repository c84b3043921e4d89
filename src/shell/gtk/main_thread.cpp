/*
 * Hands work from other threads to the GTK main loop and releases waiting callers once that loop
 * ends. `g_ended` only goes from false to true and is checked both when work is posted and when it
 * is run. The mutex guards the waiter map and the id counter, and puts registration and ending in
 * a definite order.
 */
#include "shell/gtk/main_thread.h"

#include <atomic>
#include <map>
#include <thread>

namespace tolvy::shell::gtk {
namespace {

std::atomic<bool> g_ended{false};
std::atomic<std::thread::id> g_main_thread{};

std::mutex& waiters_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::uint64_t, std::function<void()>>& waiters() {
  static std::map<std::uint64_t, std::function<void()>> w;
  return w;
}

std::uint64_t g_next_waiter = 1;

gboolean run_posted(gpointer data) {
  // Takes ownership, so the function is freed even when the loop has ended and it is not run.
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  if (!g_ended.load()) (*work)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void bind_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void mark_main_loop_ended() {
  std::map<std::uint64_t, std::function<void()>> wake;
  {
    std::lock_guard<std::mutex> l(waiters_mutex());
    g_ended.store(true);
    // Emptied under the lock a new Waiter takes: an earlier one is in `wake`, a later one sees
    // `g_ended` and wakes itself.
    wake.swap(waiters());
  }
  for (auto& [id, w] : wake) w();
}

bool main_loop_ended() { return g_ended.load(); }

void post_to_main(std::function<void()> work) {
  if (g_ended.load()) return;
  // Default-priority idles run in the order they were added, so window work
  // keeps the order in which the command thread asked for it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), nullptr);
}

namespace detail {

Waiter::Waiter(std::function<void()> wake) {
  {
    std::lock_guard<std::mutex> l(waiters_mutex());
    if (!g_ended.load()) {
      id_ = g_next_waiter++;
      waiters().emplace(id_, std::move(wake));
      return;
    }
  }
  wake();
}

Waiter::~Waiter() {
  // Id 0 means never registered.
  if (id_ == 0) return;
  std::lock_guard<std::mutex> l(waiters_mutex());
  waiters().erase(id_);
}

}  // namespace detail

}  // namespace tolvy::shell::gtk
