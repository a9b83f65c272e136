/*
 * Answers a request path from the compiled-in table, falling back to the page, and unpacks the
 * Brotli stream into a string sized beforehand.
 */
#include "app/shell/assets.h"

#include <brotli/decode.h>

namespace vellumtide {
namespace {

const EmbeddedAsset* find_asset(std::string_view path) {
  for (const auto& asset : embedded_assets()) {
    if (path == asset.path) return &asset;
  }
  return nullptr;
}

}  // namespace

std::optional<ServedAsset> serve_asset(std::string_view path) {
  if (size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  const EmbeddedAsset* asset = find_asset(path);
  if (!asset) asset = find_asset("/index.html");
  if (!asset) return std::nullopt;

  ServedAsset served{asset->mime_type, std::string(asset->size, '\0')};
  // Goes in as the room in the buffer and comes out as the bytes written, so a stream shorter than
  // the table says is refused.
  size_t decoded_size = asset->size;
  auto result = BrotliDecoderDecompress(asset->compressed_size, asset->data, &decoded_size,
                                        reinterpret_cast<uint8_t*>(served.body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset->size) return std::nullopt;
  return served;
}

}  // namespace vellumtide
