// A GInputStream that yields a planned byte-range body (shell/byte_ranges.h)
// from an open file: part heads as text, file pieces read with pread, then
// the closing text. WebKit reads it off the main thread (GIO runs the reads
// of a stream without async support in its worker threads), so a large file
// never blocks the window. One reader at a time, as for any GInputStream.
#pragma once

#include <gio/gio.h>

#include "shell/byte_ranges.h"

namespace tolvy::shell::gtk {

// Takes ownership of `fd` (closed with the stream); the plan is copied.
GInputStream* range_stream_new(int fd, const RangeAnswer& plan);

}  // namespace tolvy::shell::gtk
