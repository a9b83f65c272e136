#include "glyphbase/render/png_reader.h"

#include <png.h>

#include <cstring>

#include "glyphbase/sfnt/byte_view.h"

namespace glyphbase {
namespace {

// The simplified reader's 8-bit format whose pixels read as cairo's ARGB32
// words (alpha in the top byte) with straight alpha.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr png_uint_32 kNativeFormat = PNG_FORMAT_BGRA;
#else
constexpr png_uint_32 kNativeFormat = PNG_FORMAT_ARGB;
#endif

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Frees the simplified reader's state on every path.
struct PngImageOwner {
  png_image image{};
  PngImageOwner() { image.version = PNG_IMAGE_VERSION; }
  ~PngImageOwner() { png_image_free(&image); }
};

}  // namespace

std::optional<PngSize> read_png_size(std::span<const uint8_t> png) {
  ByteView bytes(png);
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (!bytes.contains(0, 24) || std::memcmp(png.data(), kSignature, 8) != 0 ||
      bytes.u32(12) != make_tag("IHDR")) {
    return std::nullopt;
  }
  return PngSize{bytes.u32(16), bytes.u32(20)};
}

CairoSurfacePtr decode_png(std::span<const uint8_t> png, uint32_t max_side) {
  std::optional<PngSize> size = read_png_size(png);
  if (!size || size->width == 0 || size->height == 0 || size->width > max_side ||
      size->height > max_side) {
    return nullptr;
  }
  PngImageOwner owner;
  png_image& image = owner.image;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return nullptr;
  // libpng read the header itself: check again what it will decode.
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side) {
    return nullptr;
  }
  // Straight BGRA is cairo's ARGB32 byte order on a little-endian machine
  // (and the word order on a big-endian one): decoded in place into the
  // surface, then premultiplied, with no second buffer.
  image.format = kNativeFormat;
  int width = static_cast<int>(image.width);
  int height = static_cast<int>(image.height);
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  uint8_t* data = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  if (!png_image_finish_read(&image, nullptr, data, stride, nullptr)) return nullptr;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = row[x];
      uint32_t a = pixel >> 24;
      if (a == 255) continue;
      auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = a << 24 | pre(pixel >> 16 & 0xFF) << 16 | pre(pixel >> 8 & 0xFF) << 8 | pre(pixel & 0xFF);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

}  // namespace glyphbase
