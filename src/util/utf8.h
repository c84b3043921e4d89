// The one UTF-8 decoder of the core: the lossy path texts, the JSON writer and
// the Unicode character tests all read bytes through `decode_utf8`, so every
// one of them agrees on what is well-formed and on where an ill-formed
// sequence ends. Header-only so that the JSON writer's escape loop inlines it.
// Pure, safe from any thread.
#pragma once

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvy::util {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

struct Utf8Step {
  char32_t code_point;  // U+FFFD when the sequence is ill-formed
  std::size_t length;   // bytes read: the sequence, or its maximal ill-formed subpart (at least 1)
  bool valid;
};

// Decodes the sequence at byte `pos` of `text` (pos < text.size()). Overlongs,
// surrogates, values above U+10FFFF, stray continuation bytes and truncated
// sequences are ill-formed; each maximal subpart of one is one step, the
// substitution the Unicode standard and the WHATWG decoder recommend, and
// ICU's U8_NEXT since ICU 60.
inline Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<std::uint8_t>(text[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  // A sequence is at most four bytes: ICU's int32_t offsets see only those.
  const char* const at = text.data() + pos;
  const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - pos, 4));
  std::int32_t read = 0;
  UChar32 c = 0;
  U8_NEXT(at, read, length, c);
  if (c < 0) return {kReplacementCharacter, static_cast<std::size_t>(read), false};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(read), true};
}

}  // namespace tolvy::util
