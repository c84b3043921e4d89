// File names that are not valid UTF-8 (a Latin-1 name from an old Windows
// archive, say) must still be stored as text, yet every disk operation has to
// reach exactly the file that was scanned. The stored form escapes each byte
// that is not part of well-formed UTF-8 as one private-use character,
// U+F780 + (byte - 0x80), and escapes real occurrences of U+F780..U+F7FF the
// same way byte by byte, so the mapping is one-to-one: no two byte names share
// a stored text, and a valid name without those characters is stored as it is
// (libraries written before keep their paths). Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvy::paths {

// First and last code point of the escape block (one per byte 0x80..0xFF).
inline constexpr char32_t kByteEscapeFirst = 0xF780;
inline constexpr char32_t kByteEscapeLast = 0xF7FF;

// The stored (valid UTF-8) text of the file-system bytes `disk`.
std::string stored_from_disk(std::string_view disk);

// The exact file-system bytes of the stored text `stored`; the inverse of
// `stored_from_disk`. Text that never went through it (a path typed by the
// user, an older row) comes back unchanged unless it holds escape characters.
std::string disk_from_stored(std::string_view stored);

}  // namespace tolvy::paths
