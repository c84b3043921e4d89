// A GInputStream that yields a planned file-asset answer
// (shell/host/file_responder.h): part heads as text, file pieces read with
// pread, then the closing text. WebKit reads it off the main thread (GIO runs
// the reads of a stream without async support in its worker threads), so a
// large file never blocks the window. One reader at a time, as for any
// GInputStream.
#pragma once

#include <gio/gio.h>

#include "shell/host/file_responder.h"

namespace tolvy::shell::gtk {

// Takes the response (its file is closed with the stream).
GInputStream* range_stream_new(FileResponse response);

}  // namespace tolvy::shell::gtk
