// Drawing one glyph of any kind onto a cairo ARGB32 image: from a PNG bitmap
// strike, from its COLR paint (colr_painter.h), or from its outline through
// an OutlineMask. Line drawing and the glyph preview are built on these.
//
//   CairoSurfacePtr image = make_image_surface(w, h);
//   OutlineMask outlines(w, h);                       // collects outline glyphs
//   for each glyph: draw_glyph(face, image.get(), id, x, baseline, size, color, &outlines);
//   outlines.fill(image.get(), color);                // one fill for the line's outlines
//
// All functions run on the thread that owns `face`; positions are pixels,
// x to the right, y downwards, (x, y) being the glyph origin on the baseline.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "glyphbase/render/glyph_face.h"
#include "glyphbase/render/handles.h"
#include "glyphbase/render/outline_mask.h"
#include "glyphbase/render/paint_budget.h"

namespace glyphbase {

// A fully transparent CAIRO_FORMAT_ARGB32 image; null when either side is 0
// or above kMaxImageSide (8,000 pixels), or cairo cannot make it.
CairoSurfacePtr make_image_surface(uint32_t width, uint32_t height);

// Draws the glyph from a PNG bitmap strike at `size` pixels per em: asks for
// the strike image at ppem = ceil(size) clamped to 1..65535, decodes its PNG
// and draws it scaled by size / strike ppem with its bottom-left corner at
// the strike's offsets from (x, y), bicubic-like filtering, source-over, its
// own colours. False, drawing nothing, when there is no image, it is not a
// PNG, the strike's ppem is 0, the PNG does not decode, a position or the
// size is not finite, or the decoding is refused: a PNG above 512 x 512
// pixels that holds more than 16 times the pixels it is drawn at, or one
// whose decoding `budget` cannot pay for (checked on the PNG's own header
// before anything is decoded; null: a preview's budget of its own).
bool draw_bitmap_glyph(const GlyphFace& face, cairo_surface_t* target, uint16_t glyph, float x,
                       float y, float size, PaintBudget* budget = nullptr);

enum class GlyphDrawing : uint8_t { kNothing, kBitmap, kColr, kOutline };

// Draws one glyph at `size` pixels per em by the first way that works:
//   1. a PNG bitmap strike, when the face has a CBDT, sbix or EBDT table;
//   2. its COLR paint, when the face has a COLR table (`color` paints palette
//      entry 0xFFFF);
//   (both within `budget`; null: a budget of its own for this glyph)
//   3. its outline: added to `outlines` when given (the caller fills it later,
//      so outline glyphs land on top of bitmap and colour ones), else filled
//      at once in `color`: anti-aliased, source-over, non-zero winding.
// Returns how it was drawn; kNothing for a glyph with no drawable form.
GlyphDrawing draw_glyph(const GlyphFace& face, cairo_surface_t* target, uint16_t glyph, float x,
                        float y, float size, uint32_t color, OutlineMask* outlines = nullptr,
                        PaintBudget* budget = nullptr);

}  // namespace glyphbase
