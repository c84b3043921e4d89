/*
 * Normalises a name and then judges only the normalised form, in one pass over its code points.
 * White space around the name is therefore forgiven, while white space inside it is refused.
 */
#include "catalogue/tag_names.h"

#include "util/unicode.h"

namespace tolvy::catalogue {
namespace {

constexpr const char* kEmpty = "A tag name cannot be empty";
constexpr const char* kSpaces = "A tag name cannot contain spaces";
constexpr const char* kSeparators = "A tag name cannot contain a comma or a semicolon";

std::string too_long() {
  return "A tag name cannot be longer than " + std::to_string(kMaxTagNameChars) + " characters";
}

}  // namespace

std::string normalize_tag_name(std::string_view name) {
  return unicode::to_lower(unicode::trim_white_space(name));
}

Result<std::string> accept_tag_name(std::string_view name) {
  std::string normalized = normalize_tag_name(name);
  if (normalized.empty()) return err(kEmpty);
  // Only remembered here, because a later space takes precedence: "a,b c" is refused for its
  // space, not its comma.
  bool separator = false;
  std::size_t chars = 0;
  for (std::size_t at = 0; at < normalized.size();) {
    // The call moves `at` forward past the code point, which is why the loop header has no
    // increment.
    const char32_t cp = unicode::next_code_point(normalized, at);
    // Spaces are tested over the whole name before separators are reported.
    if (unicode::is_white_space(cp) || unicode::is_control(cp)) return err(kSpaces);
    if (cp == U',' || cp == U';') separator = true;
    ++chars;
  }
  if (separator) return err(kSeparators);
  // Exactly 32 code points pass and 33 are refused, however many bytes they take.
  if (chars > kMaxTagNameChars) return err(too_long());
  return normalized;
}

}  // namespace tolvy::catalogue
