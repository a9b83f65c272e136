/*
 * Reads a PNG in two ways: the chunk types and header fields straight from the bytes, the pixels
 * through libpng's simplified API. That API converts to 8-bit RGBA, so the stored format has to be
 * taken from the file itself.
 */
#include "tests/support/png_check.h"

#include <png.h>

#include <cstring>

namespace glyphbase {

bool DecodedPng::inked(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
  for (uint32_t y = y0; y < y1 && y < height; ++y) {
    for (uint32_t x = x0; x < x1 && x < width; ++x) {
      if (alpha(x, y) > 0) return true;
    }
  }
  return false;
}

std::optional<DecodedPng> decode_png_for_test(const std::vector<uint8_t>& png) {
  // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, which keeps the fixed reads at
  // 24 and 25 in range.
  if (png.size() < 33) return std::nullopt;
  DecodedPng out;
  // The chunk list, read from the bytes themselves.
  size_t at = 8;
  while (at + 12 <= png.size()) {
    uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                      uint32_t{png[at + 2]} << 8 | png[at + 3];
    out.chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    // Length, type and CRC take 12 bytes around the data: IHDR with 13 data bytes leads from 8 to
    // 33.
    at += 12 + size_t{length};
  }
  out.bit_depth = png[24];
  out.color_type = png[25];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

Rgba pixel_at(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  uint32_t p;
  std::memcpy(&p, data + static_cast<size_t>(y) * stride + 4 * x, 4);
  int a = p >> 24;
  // Cairo stores premultiplied colour. Half of alpha is added to round to nearest: c = 64 with a =
  // 128 gives (16320 + 64) / 128 = 128.
  auto straight = [a](int c) { return a == 0 ? 0 : (c * 255 + a / 2) / a; };
  return Rgba{straight(p >> 16 & 0xFF), straight(p >> 8 & 0xFF), straight(p & 0xFF), a};
}

}  // namespace glyphbase
