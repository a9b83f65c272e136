// One glyph centred in a square cell, for the glyph grid's previews.
#pragma once

#include <cstdint>
#include <span>

#include "glyphbase/render/paint_budget.h"
#include "glyphbase/render/preview_types.h"

namespace glyphbase {

// Draws glyph `glyph` of face `face_index` of `bytes` into a transparent
// cell x cell image and returns its PNG (`missing` 0, width = height = cell).
// The em is 0.62 x cell pixels; the advance is centred horizontally and the
// ascender-to-descender band vertically. The glyph is drawn from a PNG bitmap
// strike, else its COLR paint (`color`, packed R | G << 8 | B << 16 | A << 24,
// paints palette entry 0xFFFF), else its outline filled in `color`; a glyph
// with none of these, or an id beyond the face, leaves the cell transparent.
// The bitmap and the colour paint are drawn within `budget` (null: a
// preview's budget of its own), else the outline.
// Errors: Unreadable when the face does not open; Empty when cell is 0 or
// above 8,000 (the largest image the renderers make); Encode when the PNG
// encoder fails. Thread-safe (each call opens its own face); `bytes` are only
// read.
RenderResult<PreviewImage> render_glyph(std::span<const uint8_t> bytes, uint32_t face_index,
                                        uint16_t glyph, uint32_t cell, uint32_t color,
                                        PaintBudget* budget = nullptr);

}  // namespace glyphbase
