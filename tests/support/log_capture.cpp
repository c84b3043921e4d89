/*
 * Redirects the log sink into a mutex-guarded list and restores the earlier sink on destruction.
 */
#include "support/log_capture.h"

namespace tolvy::test {

LogCapture::LogCapture() {
  // The sink shares ownership of the list, so its target stays alive with it.
  previous_ = set_log_sink([lines = lines_](std::string_view line) {
    std::lock_guard<std::mutex> lock(lines->mutex);
    lines->lines.emplace_back(line);
  });
}

LogCapture::~LogCapture() { set_log_sink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(lines_->mutex);
  return lines_->lines;
}

}  // namespace tolvy::test
