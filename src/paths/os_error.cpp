#include "paths/os_error.h"

#include <string.h>  // strerrordesc_np (GNU)

namespace tolvy::paths {

std::string os_error_text(int errnum) {
  // strerrordesc_np ignores the locale and is thread-safe, unlike strerror.
  const char* desc = strerrordesc_np(errnum);
  std::string text = desc ? desc : "Unknown error " + std::to_string(errnum);
  return text + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace tolvy::paths
