/*
 * Reads the system clock as whole seconds, never negative.
 */
#include "util/clock.h"

#include <chrono>

namespace tolvy::util {

std::int64_t now_unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The cast truncates toward zero: 1.9 s gives 1.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

}  // namespace tolvy::util
