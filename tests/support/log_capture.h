// Takes the program's diagnostic lines (util/log.h) for the lifetime of the
// object, instead of stderr; the sink before it comes back afterwards.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/log.h"

namespace tolvy::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines logged so far, in order, without their line ends.
  std::vector<std::string> lines() const;

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  LogSink previous_;
};

}  // namespace tolvy::test
