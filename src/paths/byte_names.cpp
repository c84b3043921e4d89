/*
 * Two mirrored loops walk their input one decoder step at a time, copying plain text unchanged and
 * translating only what needs an escape. Each loop advances by the length the decoder reports,
 * whether or not the step was valid.
 */
#include "paths/byte_names.h"

#include <cstdint>

#include "util/utf8.h"

namespace tolvy::paths {

namespace {

void append_escape(std::string& out, unsigned char byte) {
  // Needs a byte of 0x80 or above: 0xE9 becomes U+F7E9, written as EF 9F A9.
  const char32_t cp = kByteEscapeFirst + (byte - 0x80);
  // Three-byte UTF-8 of a BMP code point.
  out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

bool is_escape(char32_t cp) { return cp >= kByteEscapeFirst && cp <= kByteEscapeLast; }

}  // namespace

std::string stored_from_disk(std::string_view disk) {
  std::string out;
  out.reserve(disk.size());
  std::size_t i = 0;
  while (i < disk.size()) {
    const util::Utf8Step step = util::decode_utf8(disk, i);
    if (step.valid && !is_escape(step.code_point)) {
      out.append(disk.substr(i, step.length));
    } else {
      // A real U+F780 (EF 9E 80) becomes U+F7EF, U+F79E, U+F780, so decoding restores three bytes,
      // not the lone byte 0x80.
      for (std::size_t k = 0; k < step.length; ++k)
        append_escape(out, static_cast<unsigned char>(disk[i + k]));
    }
    i += step.length;
  }
  return out;
}

std::string disk_from_stored(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  std::size_t i = 0;
  while (i < stored.size()) {
    const util::Utf8Step step = util::decode_utf8(stored, i);
    if (step.valid && is_escape(step.code_point)) {
      out.push_back(static_cast<char>(0x80 + (step.code_point - kByteEscapeFirst)));
    } else {
      out.append(stored.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

}  // namespace tolvy::paths
