// The file-asset origin the page's media element plays from. WebKitGTK's
// media player (GStreamer) reads only http(s) and blob URLs, never a custom
// scheme, so the desktop host serves the file-asset protocol for media on a
// loopback HTTP origin as well: 127.0.0.1 on a port of its own, every URL
// carrying a per-run token, only the page's origin or none, whole files and
// byte ranges through the shared responder. Runs on its own threads; `start`
// and the accessors are safe from any thread after start returned.
#pragma once

#include <memory>
#include <string>

#include "util/result.h"

namespace tolvy::shell::gtk {

class AssetServer {
 public:
  AssetServer();
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  // Listens on 127.0.0.1 (a free port) and serves until the process ends;
  // fails when no port can be had.
  Status start(const std::string& page_origin);

  // "http://127.0.0.1:PORT", for the content security policy.
  std::string origin() const;
  // The URL prefix a file's encoded absolute path is appended to.
  std::string url_prefix() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvy::shell::gtk
