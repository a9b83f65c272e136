// Decoding the PNGs the renderers make, for tests: libpng reads each one
// back, and the chunk list, colour type and straight RGBA pixels are exposed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

namespace glyphbase {

struct DecodedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
  std::vector<std::string> chunks;  // chunk types in file order
  std::vector<uint8_t> rgba;        // straight alpha, rows top to bottom

  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t{y} * width + x) * 4]; }
  uint8_t alpha(uint32_t x, uint32_t y) const { return at(x, y)[3]; }
  // True when some pixel in [x0, x1) x [y0, y1) has alpha above 0.
  bool inked(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const;
};

// The PNG decoded by libpng; none when libpng refuses it.
std::optional<DecodedPng> decode_png_for_test(const std::vector<uint8_t>& png);

// Straight RGBA of pixel (x, y) of a cairo ARGB32 image.
struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};
Rgba pixel_at(cairo_surface_t* surface, int x, int y);

}  // namespace glyphbase
