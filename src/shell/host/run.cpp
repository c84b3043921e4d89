/*
 * Prints that no host is available and returns 1, ignoring its arguments.
 */
#include <cstdio>

#include "lib.h"

namespace tolvy {

int run(int, char**) {
  std::fprintf(stderr, "tolvy: no host is available yet\n");
  return 1;
}

}  // namespace tolvy
