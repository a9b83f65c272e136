// PNG out through libpng: colour type 6 (RGBA), 8 bits per channel, straight
// (not premultiplied) alpha, only the IHDR, IDAT and IEND chunks, libpng's
// default compression and filtering. Never cairo's own PNG writer, which
// writes other chunks and converts on its own terms.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "glyphbase/util/result.h"

namespace glyphbase {

// The PNG of a cairo image surface in CAIRO_FORMAT_ARGB32 (premultiplied,
// native-endian words), un-premultiplied on the way out. The error carries
// the encoder's message (callers make it "png: " + message); an error also
// when the surface is not an ARGB32 image surface of at least 1 x 1 pixels.
// Thread-safe: each call has its own encoder.
Result<std::vector<uint8_t>> encode_png(cairo_surface_t* surface);

// The PNG of straight-alpha RGBA rows (4 bytes per pixel, `stride` bytes
// apart). Same contract as above.
Result<std::vector<uint8_t>> encode_rgba_png(const uint8_t* rgba, uint32_t width, uint32_t height,
                                             size_t stride);

}  // namespace glyphbase
