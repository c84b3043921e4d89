/*
 * Finds an embedded host file by walking the generated table until its null key, without copying
 * the bytes.
 */
#include "shell/host/embedded.h"

#include "shell/host/embedded_table.h"

namespace tolvy::shell {

std::optional<std::string_view> host_file(std::string_view name) {
  for (const auto* e = generated::kHostFiles; e->key; ++e) {
    if (name == e->key) return std::string_view(reinterpret_cast<const char*>(e->data), e->size);
  }
  return std::nullopt;
}

}  // namespace tolvy::shell
