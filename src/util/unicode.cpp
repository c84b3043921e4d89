#include "util/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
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

// UTF-8 -> UTF-16 with U+FFFD for every ill-formed subpart, so the case
// mapping never sees bad input. Texts here are at most kMaxIcuUnits bytes.
std::u16string to_utf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');  // never more units than bytes
  std::int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()), &n, text.data(),
                       static_cast<std::int32_t>(text.size()), kReplacementCharacter, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
  return out;
}

// UTF-16 -> UTF-8 appended to `out`, a lone surrogate as U+FFFD.
void append_utf16(std::string& out, const char16_t* units, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + 3 * n);  // at most three bytes per unit
  std::int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data() + at, static_cast<std::int32_t>(3 * n), &written, reinterpret_cast<const UChar*>(units),
                     static_cast<std::int32_t>(n), kReplacementCharacter, nullptr, &status);
  out.resize(at + (U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0));
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const util::Utf8Step step = util::decode_utf8(text, pos);
  pos += step.length;
  return step.code_point;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  char bytes[U8_MAX_LENGTH];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(cp));
  out.append(bytes, static_cast<std::size_t>(n));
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
