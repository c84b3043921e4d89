/*
 * Looks up embedded page files by exact path and unpacks them on request. Lookups return pointers
 * into one table that is built on first use and not changed afterwards, so they stay valid while
 * the program runs.
 */
#include "shell/host/assets.h"

#include <brotli/decode.h>

#include <vector>

#include "shell/host/embedded_table.h"

namespace tolvy::shell {
namespace {

const std::vector<PageAsset>& table() {
  static const std::vector<PageAsset> assets = [] {
    std::vector<PageAsset> v;
    // An entry with a null key ends the generated array.
    for (const auto* e = generated::kPageAssets; e->key; ++e) {
      v.push_back(PageAsset{e->key, e->mime, std::span<const unsigned char>(e->data, e->size),
                            e->plain_size});
    }
    return v;
  }();
  return assets;
}

}  // namespace

const PageAsset* find_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const PageAsset& a : table()) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

Result<std::string> asset_bytes(const PageAsset& asset) {
  std::string out(asset.plain_size, '\0');
  std::size_t size = out.size();
  auto rc = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  // size went in as the buffer's capacity and comes back as the bytes written; a shorter result
  // would leave zero bytes at the end.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) {
    return err("embedded asset " + std::string(asset.path) + " is corrupt");
  }
  return out;
}

}  // namespace tolvy::shell
