// Media types by file extension, one table for everything the hosts serve:
// the embedded page (named at build time by the embedding tool) and local
// files through the file-asset protocol. Pure; safe from any thread. Depends
// on nothing else of the program, so the build tool compiles it too.
#pragma once

#include <string>
#include <string_view>

namespace tolvy::shell {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The media type of `path` by the extension of its last component, in any
// letter case; application/octet-stream for an unknown or missing one.
std::string_view mime_type(std::string_view path);

// The type a local file is served with through the file-asset protocol:
// mime_type for audio and raster images, application/octet-stream for all
// else, so that a local page, script or SVG never runs as content of the
// page's origin.
std::string_view file_asset_mime(std::string_view path);

// The Content-Type header value of `mime`: text types, JSON and SVG get
// "; charset=utf-8".
std::string content_type(std::string_view mime);

}  // namespace tolvy::shell
