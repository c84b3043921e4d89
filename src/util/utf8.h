// The one UTF-8 decoder of the core: the lossy path texts, the JSON writer and
// the Unicode character tests all read bytes through `decode_utf8`, so every
// one of them agrees on what is well-formed and on where an ill-formed
// sequence ends. Header-only so that the JSON writer's escape loop inlines it.
// Pure, safe from any thread.
#pragma once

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
// substitution the Unicode standard and the WHATWG decoder recommend.
constexpr Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<std::uint8_t>(text[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  std::uint8_t lo = 0x80;  // allowed range of the second byte
  std::uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};  // continuation byte, C0, C1, F5..FF
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A missing or unexpected byte ends the subpart before it; it starts the next step.
    if (pos + k >= text.size()) return {kReplacementCharacter, k, false};
    const auto b = static_cast<std::uint8_t>(text[pos + k]);
    if (b < lo || b > hi) return {kReplacementCharacter, k, false};
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, need + 1, true};
}

}  // namespace tolvy::util
