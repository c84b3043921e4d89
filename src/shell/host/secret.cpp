/*
 * Makes random tokens as hex text and compares secrets in a time that does not show where they
 * differ.
 */
#include "shell/host/secret.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "util/log.h"

namespace tolvy::shell {

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from `got`.
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      log_fatal_line("tolvy: no random bytes for the access token");
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    // High half first: byte 0xa7 gives "a7".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  // Two empty texts do not match, so an unset secret admits nothing.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  // Differences are gathered without leaving early.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace tolvy::shell
