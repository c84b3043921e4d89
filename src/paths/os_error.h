// The one form in which operating-system errors reach the page:
// "{description} (os error {n})", in English whatever the user's locale.
// Safe from any thread.
#pragma once

#include <string>

namespace tolvy::paths {

// The text of errno value `errnum`, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace tolvy::paths
