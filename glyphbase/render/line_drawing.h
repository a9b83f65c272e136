// Drawing one shaped line of glyphs into a new transparent image whose size
// follows from the glyphs' ink, the face's vertical metrics and the text
// size, capped at the requested width. Each glyph comes from a PNG bitmap
// strike, its COLR paint or its outline, in that order (glyph_draw.h). A line
// wider than the image is cut at the right edge and faded out over its last
// pixels; draw_line_trimmed draws a line again shifted left when its ink
// starts far from the left edge. The run width measures a glyph run the same
// way for the text preview's word shrink and line breaks.
//
// Pixel arithmetic is done in 32-bit floats; a float becomes an integer
// through saturate_u32. Everything here runs on the thread that owns the
// shaping face and reads nothing but the face and its arguments.
#pragma once

#include <cstdint>
#include <span>

#include "glyphbase/render/handles.h"
#include "glyphbase/render/paint_budget.h"
#include "glyphbase/render/preview_types.h"
#include "glyphbase/render/shaping.h"

namespace glyphbase {

// A pixel quantity as an unsigned integer: not a number and values below 0
// give 0, values beyond the range give UINT32_MAX, others are truncated.
uint32_t saturate_u32(float value);

// The blank margin at each side of a run: ceil(0.05 x size) pixels.
float run_pad(float size);

// The run width of `glyphs` at `size` pixels per em: ceil(2 x pad + R - L),
// where L is the leftmost ink edge (0 without inked glyphs) and R the
// largest of 0, every right ink edge and the final pen position. Inked glyphs
// are those that are not spaces and have an outline box. Not a number when
// `size` is not.
float run_width(const ShapingFace& face, std::span<const ShapedGlyph> glyphs, float size);

// The size and placement of a line image before anything is drawn.
struct LineLayout {
  uint64_t content_width = 0;  // the run width minus the shift, at least 1
  uint64_t width = 0;          // min(content_width, max(params.width, 1))
  uint64_t height = 0;         // 2 x padding + the line's height in pixels, at least 1
  float x0 = 0;                // the pen's start
  float baseline = 0;          // the baseline's y
  bool fits() const;           // both sides within kMaxImageSide (8,000 pixels)
  bool cut() const { return content_width > width; }
};

// The layout of `glyphs` drawn with `params` (size, width, padding) and
// shifted `shift` pixels to the left. Height: 2 x padding + ceil(the largest
// of 0.8 x size, ascent + descent, and the highest ink top plus the lowest
// ink bottom, each rounded up).
LineLayout layout_line(const ShapingFace& face, std::span<const ShapedGlyph> glyphs,
                       const LineParams& params, float shift);

// Draws `glyphs` with `params` (size, color, width, padding), the pen
// shifted `shift` pixels to the left, into a new CAIRO_FORMAT_ARGB32 image
// (premultiplied) of layout_line's size. Glyphs whose pen start lies beyond
// the right edge are not drawn; all outline glyphs are filled at once,
// through one OutlineMask, on top of the bitmap and colour ones. When the
// line is cut, its alpha fades linearly from 1 at max(width - f, 0) to 0 at
// the right edge, f being min(96, max(24, 1.2 x size)) pixels. Empty when
// the image would exceed 8,000 pixels on a side (nothing is allocated then).
// A size that is not a number draws nothing and gives a 1-pixel-wide,
// 2 x padding high image.
// Colour and bitmap glyphs are painted within `budget` (null: a preview's
// budget of its own).
RenderResult<CairoSurfacePtr> draw_line(const ShapingFace& face, std::span<const ShapedGlyph> glyphs,
                                        const LineParams& params, float shift,
                                        PaintBudget* budget = nullptr);

// draw_line without a shift; then, when the first column holding a pixel of
// alpha above 8 lies more than pad + 2 pixels from the left edge (pad =
// run_pad(size) as an integer), the line drawn again shifted by that column
// minus pad. The height never changes with the shift.
RenderResult<CairoSurfacePtr> draw_line_trimmed(const ShapingFace& face,
                                                std::span<const ShapedGlyph> glyphs,
                                                const LineParams& params,
                                                PaintBudget* budget = nullptr);

}  // namespace glyphbase
