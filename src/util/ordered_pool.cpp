/*
 * Settles the analysis thread count on first use and keeps it for the process.
 */
#include "util/ordered_pool.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace tolvy::util {

namespace {

constexpr const char* kThreadsVariable = "TOLVY_ANALYSIS_THREADS";

std::size_t threads_from_environment() {
  if (const char* text = std::getenv(kThreadsVariable)) {
    std::size_t n = 0;
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, n);
    // The whole text must be a positive number: "64" gives 32, while "8x" or "0" falls back to the
    // core count.
    if (r.ec == std::errc() && r.ptr == end && n > 0) return std::min(n, kMaxAnalysisThreads);
  }
  const std::size_t cores = std::thread::hardware_concurrency();
  // The core count may be reported as 0 when unknown; this makes it 1.
  return std::clamp<std::size_t>(cores, 1, kMaxAnalysisThreads);
}

}  // namespace

std::size_t analysis_threads() {
  static const std::size_t threads = threads_from_environment();
  return threads;
}

}  // namespace tolvy::util
