// The one FIFO command thread: the calls from the page that the command
// table queues (all but a cancel, answered on arrival, and a folder picker's
// wait, whose library step is queued here) run here in the order they
// arrived, never on the GTK main thread. `post` is safe from any thread and
// never waits for the worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvy::shell {

class CommandThread {
 public:
  CommandThread();
  // Runs what is already queued, then stops the worker.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Queues a task behind every task posted before it. A task that throws is
  // reported on stderr; the thread goes on with the next one.
  void post(std::function<void()> task);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tolvy::shell
