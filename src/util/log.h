// The program's diagnostic lines: what a job skipped, a start-up step that
// failed softly, a host's trouble with its window or page. Every such line goes
// through log_line, so that a test can take the lines instead of stderr; by
// default each goes to stderr as it is given, with one line end, in one write.
// Safe from any thread; lines from several threads never interleave.
#pragma once

#include <functional>
#include <string_view>

namespace tolvy {

// Where the lines go; it gets each line without its line end.
using LogSink = std::function<void(std::string_view line)>;

// Writes one diagnostic line (`text` holds no line end).
void log_line(std::string_view text);

// A line the process ends after (abort or exit): always written to stderr,
// whatever sink is installed, so that it is never lost with the process.
void log_fatal_line(std::string_view text);

// Sends the lines to `sink` from now on (an empty one: stderr again) and
// returns the sink it replaces. The sink is called under a lock: it must not
// log itself.
LogSink set_log_sink(LogSink sink);

}  // namespace tolvy
