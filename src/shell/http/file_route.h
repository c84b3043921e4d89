// The file-asset route on the loopback listener: a local file named by its
// absolute stored path, whole or in byte ranges (one, open-ended, suffix,
// several as multipart/byteranges; 416 when none is satisfiable), through
// the shared responder. Both hosts serve it: `--serve` below its prefix, the
// desktop window's media listener as its only route. On the listener's
// thread.
#pragma once

#include <string>

#include <libsoup/soup.h>

namespace tolvy::shell::http {

// Answers `msg` with the file at `path` (404 for anything the responder
// will not open). The body goes out a piece at a time, the next one once
// libsoup wrote the one before, so a slow reader holds a descriptor and one
// piece, never the file.
void serve_file(SoupServerMessage* msg, const std::string& path);

}  // namespace tolvy::shell::http
