/*
 * Ends the process during set-up after one line on stderr.
 */
#include "lib.h"

#include <cstdio>
#include <cstdlib>

namespace tolvy {

void setup_app(App&) {
  std::fprintf(stderr, "library database: not available yet\n");
  std::abort();
}

}  // namespace tolvy
