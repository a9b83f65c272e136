// Outline glyphs filled through one 8-bit coverage mask: each glyph's outline
// is rasterised with FreeType's anti-aliasing rasteriser (exact area coverage,
// non-zero winding) and its coverage added to the mask; the mask is then
// composited once in a solid colour.
//
// cairo 1.16's fast anti-aliasing (CAIRO_ANTIALIAS_FAST, its 4 x 4 scan
// converter) writes past its span buffer on ordinary glyph shapes (the
// missing-glyph boxes of a Latin font asked for Arabic text), and its default
// anti-aliasing samples 15 sub-rows per pixel row, a third of a preview's
// time; FreeType's rasteriser is the one that draws every glyph FreeType
// renders, and it is faster than either.
//
//   OutlineMask mask(width, height);
//   for each glyph: mask.add_glyph(face, id, scale, x, baseline);
//   mask.fill(image, color);
//
// Coverage of different glyphs adds up (saturating at full), so glyphs that
// touch or overlap join without seams. One mask per drawing, on the thread
// that owns the face.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "glyphbase/render/glyph_face.h"
#include "glyphbase/render/handles.h"

namespace glyphbase {

class OutlineMask {
 public:
  // A mask for a target of `width` x `height` pixels; nothing is allocated
  // until the first glyph with ink inside the target.
  OutlineMask(uint32_t width, uint32_t height);
  OutlineMask(const OutlineMask&) = delete;
  OutlineMask& operator=(const OutlineMask&) = delete;

  // Adds the glyph's outline, scaled by `scale` (pixels per font unit) with
  // its origin at (x, y) (pixels, y downwards). False, adding nothing, when the
  // glyph has no outline, or the scale or a position is not finite. Points
  // farther than kMaxCoordinate pixels from the target are pulled in to that
  // distance (FreeType refuses outlines that reach much farther).
  bool add_glyph(const GlyphFace& face, uint16_t glyph, float scale, float x, float y);

  // Whether any coverage was added.
  bool empty() const { return !ink_; }

  // Composites `color` (packed R | G << 8 | B << 16 | A << 24, straight
  // alpha) through the coverage onto `target` (a CAIRO_FORMAT_ARGB32 image of
  // the mask's size), source-over, then clears the mask.
  void fill(cairo_surface_t* target, uint32_t color);

  static constexpr double kMaxCoordinate = 131072;

 private:
  static void add_spans(int y, int count, const FT_Span* spans, void* user);

  uint32_t width_;
  uint32_t height_;
  CairoSurfacePtr coverage_;  // A8, made on first use
  uint8_t* data_ = nullptr;
  int stride_ = 0;
  bool ink_ = false;
  // The rows and columns that hold coverage: [x0, x1) x [y0, y1).
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  std::vector<FT_Vector> points_;  // one glyph's points, in 26.6 pixels, y upwards
};

}  // namespace glyphbase
