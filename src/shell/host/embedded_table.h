// The tables that tools/embed_files.cpp generates at build time: the page's
// build output (Brotli-compressed) and the host's own files (configuration,
// capability, icons, bridge scripts, stored as they are). Read-only.
#pragma once

#include <cstddef>

namespace tolvy::shell::generated {

struct EmbeddedEntry {
  const char* key;  // nullptr ends a table
  const char* mime;
  const unsigned char* data;
  std::size_t size;        // bytes in `data`
  std::size_t plain_size;  // bytes once decompressed
  bool compressed;         // Brotli
};

extern const EmbeddedEntry* const kPageAssets;
extern const EmbeddedEntry* const kHostFiles;

}  // namespace tolvy::shell::generated
