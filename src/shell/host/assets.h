// The page's build output that the program carries: each file Brotli-
// compressed, keyed by its absolute path within the page's origin, and
// decompressed when served. Safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvy::shell {

struct PageAsset {
  std::string_view path;  // "/index.html", "/assets/index-....js"
  std::string_view mime;  // without parameters
  std::span<const unsigned char> brotli;
  std::size_t plain_size = 0;
};

// The asset at `path` ("/" means "/index.html"); nullptr when there is none.
const PageAsset* find_asset(std::string_view path);

// The asset's plain bytes; fails only when the embedded data is corrupt.
Result<std::string> asset_bytes(const PageAsset& asset);

}  // namespace tolvy::shell
