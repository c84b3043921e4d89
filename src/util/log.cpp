/*
 * Passes each line to one shared sink, or to stderr while none is set, under a single mutex that
 * also guards swapping the sink.
 */
#include "util/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace tolvy {
namespace {

struct LogState {
  std::mutex mutex;
  LogSink sink;
};

// Never destroyed: detached threads may still log while the process exits.
LogState& state() {
  static auto* s = new LogState();
  return *s;
}

void write_stderr(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void log_line(std::string_view text) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.sink) s.sink(text);
  else write_stderr(text);
}

void log_fatal_line(std::string_view text) {
  // Shares the sink's lock, so a sink calling this would block on itself.
  std::lock_guard<std::mutex> lock(state().mutex);
  write_stderr(text);
}

LogSink set_log_sink(LogSink sink) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The old sink moves out to the caller, so it is destroyed after the lock is released.
  return std::exchange(s.sink, std::move(sink));
}

}  // namespace tolvy
