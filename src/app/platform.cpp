#include "app/platform.h"

#include <thread>
#include <utility>

namespace tolvy {

void Platform::pick_folder_async(std::function<void(std::optional<std::string>)> done) {
  // A thread that cannot start throws to the caller, who answers with it.
  std::thread([this, done = std::move(done)] {
    std::optional<std::string> picked;
    try {
      picked = pick_folder();
    } catch (...) {
      // A picker that failed chose nothing.
    }
    try {
      done(std::move(picked));
    } catch (...) {
      // Nothing is left to answer with.
    }
  }).detach();
}

}  // namespace tolvy
