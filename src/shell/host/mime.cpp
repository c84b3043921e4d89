/*
 * Finds a media type by comparing a path's last extension with a fixed table, then narrows or
 * completes it for the two uses. file_asset_mime builds on mime_type and lets only passive types
 * through; content_type adds the charset. The views returned point at constants, so they stay
 * valid after the path is gone.
 */
#include "shell/host/mime.h"

#include <array>
#include <utility>

namespace tolvy::shell {
namespace {

// Extensions in lower case, with their dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kTypes = {{
    // the page
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
    // raster images
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    // audio
    {".wav", "audio/wav"},
    {".wave", "audio/wav"},
    {".mp3", "audio/mpeg"},
    {".flac", "audio/flac"},
    {".ogg", "audio/ogg"},
    {".aif", "audio/aiff"},
    {".aiff", "audio/aiff"},
    {".m4a", "audio/mp4"},
}};

// Types that stay passive wherever they are shown.
constexpr std::array<std::string_view, 2> kPassivePrefixes = {"audio/", "image/"};
constexpr std::string_view kSvg = "image/svg+xml";

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower_text` must already be in lower case; only the first argument is folded.
bool equal_lower(std::string_view text, std::string_view lower_text) {
  if (text.size() != lower_text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower_text[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view mime_type(std::string_view path) {
  auto slash = path.rfind('/');
  // Cutting to the last component first keeps a dot in a folder name out: "a.b/readme" has no
  // extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return kOctetStream;
  std::string_view ext = name.substr(dot);
  for (const auto& [e, m] : kTypes) {
    if (equal_lower(ext, e)) return m;
  }
  return kOctetStream;
}

std::string_view file_asset_mime(std::string_view path) {
  std::string_view m = mime_type(path);
  // SVG can carry script and its type also begins with "image/", so it must be refused before the
  // prefix test.
  if (m == kSvg) return kOctetStream;
  for (std::string_view prefix : kPassivePrefixes) {
    if (m.substr(0, prefix.size()) == prefix) return m;
  }
  return kOctetStream;
}

std::string content_type(std::string_view mime) {
  std::string m(mime);
  if (m.rfind("text/", 0) == 0 || m == "application/json" || m == "image/svg+xml") m += "; charset=utf-8";
  return m;
}

}  // namespace tolvy::shell
