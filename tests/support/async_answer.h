// The answer of a command that is answered from another thread (add_folder
// answers once its folder picker closed): a responder that records it, and a
// wait for it.
// Shared between the dispatcher's thread and the test's through a mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "commands/dispatch.h"

namespace tolvy::test {

struct AsyncAnswer {
  std::mutex m;
  std::condition_variable cv;
  int answers = 0;
  bool ok = false;
  std::string text;

  // Records each answer; keep the object alive until the call has answered.
  commands::Responder responder() {
    return [this](bool o, std::string t) {
      std::lock_guard<std::mutex> l(m);
      ++answers;
      ok = o;
      text = std::move(t);
      cv.notify_all();
    };
  }
  // True once an answer came, false after 30 seconds without one.
  bool wait() {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(30), [this] { return answers > 0; });
  }
};

}  // namespace tolvy::test
