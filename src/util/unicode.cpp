#include "util/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <cstdint>

namespace tolvy::unicode {
namespace {

// ICU counts in int32_t; longer texts are lower-cased code point by code
// point (no final-sigma context), which no real name or comment reaches.
constexpr std::size_t kMaxIcuUnits = INT32_MAX / 4;

void lower_each_code_point(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(next_code_point(text, pos)))));
  }
}

// UTF-8 -> UTF-16 with U+FFFD for every ill-formed subpart, so ICU never sees
// bad input.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos);
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

void append_utf16(std::string& out, const char16_t* units, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00));
      ++i;
    } else {
      append_utf8(out, u);  // a lone surrogate becomes U+FFFD there
    }
  }
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const util::Utf8Step step = util::decode_utf8(text, pos);
  pos += step.length;
  return step.code_point;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    next_code_point(text, pos);
    ++n;
  }
  return n;
}

std::string to_lower(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  if (text.size() > kMaxIcuUnits) {
    out.reserve(text.size());
    lower_each_code_point(text, out);
    return out;
  }
  const std::u16string src = to_utf16(text);
  // Full mappings can grow a text (U+0130 becomes two code points); one retry
  // with the size ICU asked for is enough.
  std::u16string dst(src.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale; a null locale would mean the process default.
    const int32_t n = u_strToLower(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                                   reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()),
                                   "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      dst.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.reserve(text.size());
    append_utf16(out, dst.data(), static_cast<std::size_t>(n));
    return out;
  }
  lower_each_code_point(text, out);
  return out;
}

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0; }

bool is_control(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_CONTROL_CHAR; }

bool is_alphabetic(char32_t cp) { return u_isUAlphabetic(static_cast<UChar32>(cp)) != 0; }

bool is_decimal_digit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_numeric(char32_t cp) {
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    if (!is_white_space(next_code_point(text, pos))) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  std::size_t start = 0;
  bool in_piece = false;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const bool space = is_white_space(next_code_point(text, pos));
    if (space && in_piece) {
      pieces.push_back(text.substr(start, here - start));
      in_piece = false;
    } else if (!space && !in_piece) {
      start = here;
      in_piece = true;
    }
  }
  if (in_piece) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace tolvy::unicode
