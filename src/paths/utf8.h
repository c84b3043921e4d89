// Lossy UTF-8: every path and file name that comes from the file system passes
// through here before it is stored or compared, so the library only ever holds
// valid UTF-8. Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvy::paths {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid subpart replaced by one U+FFFD, the
// substitution the Unicode standard and the WHATWG decoder recommend.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace tolvy::paths
