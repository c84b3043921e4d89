// Unicode character classes, case mapping and UTF-8 iteration for the whole
// core, backed by ICU. Every answer is locale-independent (case mapping uses
// the root locale, never the process locale); ill-formed UTF-8 reads as
// U+FFFD and never fails. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.h"

namespace tolvy::unicode {

inline constexpr char32_t kReplacementCharacter = util::kReplacementCharacter;

// The code point at byte `pos` of `text`, advancing `pos` past it; an
// ill-formed sequence yields U+FFFD and advances past its maximal subpart
// (at least one byte). Requires pos < text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `cp`; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// Full lower-case mapping of the whole text in the root locale (final sigma
// by context, "İ" to "i" + U+0307, "ẞ" to "ß"); ill-formed input comes back
// with U+FFFD in its place.
std::string to_lower(std::string_view text);

// Unicode White_Space property (ASCII tab .. carriage return and space,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
bool is_white_space(char32_t cp);

// General category Cc (U+0000..U+001F and U+007F..U+009F).
bool is_control(char32_t cp);

// Unicode Alphabetic property (letters of every script, letter numbers,
// some marks).
bool is_alphabetic(char32_t cp);

// General categories Nd, Nl and No (digits, letter numbers, other numbers).
bool is_numeric(char32_t cp);

// Alphabetic or numeric as above: the "letters and digits" of every script.
bool is_alphanumeric(char32_t cp);

// `text` without White_Space at either end (a view into `text`).
std::string_view trim_white_space(std::string_view text);

// The non-empty pieces of `text` between runs of White_Space, in order.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace tolvy::unicode
