// Bounded PNG decoding for bitmap glyphs: the declared width and height are
// checked against a cap before any pixel is decoded, so a small PNG that
// declares a huge image (a decompression bomb) is refused without the
// allocation.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>

#include "glyphbase/render/handles.h"

namespace glyphbase {

// The largest width and height of any image the renderers make or decode.
constexpr uint32_t kMaxImageSide = 8000;

// The width and height in the IHDR chunk of `png`; none when it does not start
// with the PNG signature and an IHDR chunk.
struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
std::optional<PngSize> read_png_size(std::span<const uint8_t> png);

// Decodes `png` (any colour type and bit depth) into a new CAIRO_FORMAT_ARGB32
// surface (premultiplied). Null when the data is not a PNG that libpng
// decodes, or when its declared width or height is 0 or above `max_side`
// (checked before decoding). Thread-safe.
CairoSurfacePtr decode_png(std::span<const uint8_t> png, uint32_t max_side = kMaxImageSide);

}  // namespace glyphbase
