// Tag names as the library stores them: trimmed of Unicode white space,
// lower-cased by the full root-locale mapping, and free of white space,
// control characters, commas and semicolons, at most 32 characters long.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvy::catalogue {

// Longest accepted tag name, in code points, counted after normalisation.
inline constexpr std::size_t kMaxTagNameChars = 32;

// The name trimmed and lower-cased; compare names only in this form.
std::string normalize_tag_name(std::string_view name);

// The normalised name, or the first of the four refusals it meets (empty,
// spaces, comma or semicolon, too long), in that order.
Result<std::string> accept_tag_name(std::string_view name);

}  // namespace tolvy::catalogue
