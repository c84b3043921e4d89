/*
 * Runs posted tasks one by one on a single worker thread. Both post and the destructor change
 * shared state under the mutex, then wake the loop after releasing it.
 */
#include "shell/host/command_thread.h"

#include <cstdio>
#include <exception>

#include "util/log.h"

namespace tolvy::shell {

// worker_ is the last member declared, so the mutex, condition variable and queue exist before
// loop uses them.
CommandThread::CommandThread() : worker_([this] { loop(); }) {}

CommandThread::~CommandThread() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void CommandThread::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void CommandThread::loop() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> l(mutex_);
      cv_.wait(l, [this] { return stopping_ || !tasks_.empty(); });
      // An empty queue here means stopping_ is set; tasks still queued are run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      log_line(std::string("command thread: ") + e.what());
    } catch (...) {
      log_line("command thread: unknown failure");
    }
  }
}

}  // namespace tolvy::shell
