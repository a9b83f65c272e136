// The interface files compiled into the program, Brotli-compressed at build
// time and decompressed when served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vellumtide {

struct EmbeddedAsset {
  const char* path;       // "/index.html", "/assets/..."
  const char* mime_type;  // "text/html", ...
  const unsigned char* data;  // Brotli stream
  size_t compressed_size;
  size_t size;  // decompressed
};

// The generated table; static storage, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
  std::string mime_type;
  std::string body;
};

// The asset for a request path ("/" and every path not in the table give
// "/index.html"); a query or fragment is ignored. No value only when the
// table holds no page or a stream does not decompress.
std::optional<ServedAsset> serve_asset(std::string_view path);

}  // namespace vellumtide
