#include "paths/utf8.h"

#include "util/utf8.h"

namespace tolvy::paths {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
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
