// Path styles. Paths are plain UTF-8 text compared by bytes; the style says
// which bytes separate components. The pure path functions take the style as a
// parameter so Windows-style paths stay testable on this host; the application
// itself always uses the host style. Everything here is safe from any thread.
#pragma once

namespace tolvy::paths {

enum class PathStyle {
  Posix,    // "/" separates; the root is "/"
  Windows,  // "\" separates; drive letters and network shares
};

// The style of the paths this application stores and touches.
inline constexpr PathStyle kHostStyle = PathStyle::Posix;

// The separator that path ranges and folder comparisons are built on.
constexpr char separator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// The byte right after the separator: the exclusive upper bound of a range.
constexpr char range_end(PathStyle style) { return static_cast<char>(separator(style) + 1); }

// True for every byte the file system takes as a separator ("\" and "/" on
// Windows, "/" alone on Posix, where "\" is an ordinary name byte).
constexpr bool is_any_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

}  // namespace tolvy::paths
