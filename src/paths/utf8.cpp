#include "paths/utf8.h"

#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace tolvy::paths {

bool is_valid_utf8(std::string_view bytes) {
  // Paths are mostly ASCII: eight bytes without a high bit are passed at once
  // (every library pass checks every path it reads).
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    const util::Utf8Step step = util::decode_utf8(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const util::Utf8Step step = util::decode_utf8(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      out.append(util::kReplacementUtf8);
    }
    i += step.length;
  }
  return out;
}

}  // namespace tolvy::paths
