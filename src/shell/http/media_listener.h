// The desktop window's media origin. WebKitGTK's media player (GStreamer)
// reads only http(s) and blob URLs, never a custom scheme, so the desktop
// host also serves the file-asset route on a loopback origin: the listener
// and gate of the loopback host (127.0.0.1 on a port of its own, the token
// in every URL, only the page's origin or none, one Host and one Origin
// field), whole files and byte ranges through the shared responder. The
// page lives on its own scheme, so answers carry CORS headers naming that
// origin alone, and a preflight is answered.
//
// It also hands the page command answers too large for the web view's
// message channel: each is kept under a one-time ticket (see
// answer_tickets.h) and served once at "answer/TICKET" below the prefix.
//
// It runs a GLib main context of its own on one thread, not the window's
// main loop: the window's loop never waits on a disk read, and layout or a
// burst of the page's calls never holds up audio bytes. `start` once, from
// any thread; the accessors are safe from any thread after it returned.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "catalogue/answer_buffer.h"
#include "util/result.h"

namespace tolvy::shell::http {

class MediaListener {
 public:
  MediaListener();
  // Stops serving: the loop ends, the listening socket and every client
  // connection close.
  ~MediaListener();
  MediaListener(const MediaListener&) = delete;
  MediaListener& operator=(const MediaListener&) = delete;

  // Listens on 127.0.0.1 (a free port) for the page of `page_origin` and
  // serves until destroyed; fails when no port can be had.
  Status start(const std::string& page_origin);

  // "http://127.0.0.1:PORT", for the content security policy.
  std::string origin() const;
  // The URL prefix a file's encoded absolute path is appended to.
  std::string url_prefix() const;

  // Keeps `answer` for one fetch and returns the URL it is served at, once.
  // Nullopt, with `answer` left as it was, before `start` succeeded or when
  // the answers kept are at their bound. Safe from any thread.
  std::optional<std::string> keep_answer(catalogue::JsonText& answer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvy::shell::http
