// The nesting bound both hosts apply to JSON from the page before parsing it:
// the parser recurses once per level, so a body of a few hundred kilobytes of
// brackets would otherwise exhaust a thread's stack. Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvy::shell {

// Deeper than any argument of the page's calls, far below what a stack holds.
inline constexpr std::size_t kMaxJsonDepth = 256;

inline constexpr const char* kJsonTooDeep = "The request body is nested too deeply";

// True when no array or object in `text` lies more than `max` levels deep.
// Brackets inside strings do not count. One pass, no recursion; the text
// need not be valid JSON (the parser judges that afterwards).
bool json_depth_within(std::string_view text, std::size_t max = kMaxJsonDepth);

}  // namespace tolvy::shell
