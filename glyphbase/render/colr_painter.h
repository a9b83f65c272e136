// Colour glyphs from the COLR table: ColrPainter receives the drawing
// operations of a glyph's paint walk (sfnt/colr.h) and renders them with
// cairo, keeping stacks of offscreen layers, clip masks and transforms; the
// sweep gradient, which cairo 1.16 lacks, is a small shader of our own.
// draw_colr_glyph sets a painter up for one glyph and composites the result.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "glyphbase/render/glyph_face.h"
#include "glyphbase/render/handles.h"
#include "glyphbase/render/outline_builder.h"
#include "glyphbase/render/paint_budget.h"
#include "glyphbase/sfnt/colr_paint.h"

namespace glyphbase {

// Draws the glyph's colour paint onto `target` (a CAIRO_FORMAT_ARGB32 image)
// with the glyph origin at (x, baseline y) and `scale` pixels per font unit;
// `color` (packed R | G << 8 | B << 16 | A << 24, straight alpha) paints
// palette entry 0xFFFF. True when it drew; false, leaving the target
// untouched, when the face has no COLR entry for the glyph, the target is
// 2^29 pixels wide or more, a position or the scale is not finite, or the
// walk fails (a malformed or variable paint, a cycle, too deep or too many
// paints), or the painting asks for more offscreen memory than
// ColrPainter::kMaxOffscreenBytes or more work than `budget` has left (null:
// a budget of its own): callers then draw the outline. One thread per face.
bool draw_colr_glyph(const GlyphFace& face, cairo_surface_t* target, uint16_t glyph, float x,
                     float y, float scale, uint32_t color, PaintBudget* budget = nullptr);

// A gradient's colour stops as the rasteriser takes them: sorted by offset
// (stable), offsets clamped to 0..1 (not finite: 0), channels in 0..1.
struct GradientStop {
  double offset = 0;
  double r = 0, g = 0, b = 0, a = 0;
};
// The stops of `brush` in table order.
std::vector<ColrStop> collect_gradient_stops(const ColrBrush& brush);
// Exactly one stop gives its colour as a solid fill; otherwise the sorted,
// clamped stops (none for a gradient without stops).
struct SortedStops {
  std::optional<ColrColor> solid;
  std::vector<GradientStop> stops;
};
SortedStops sort_gradient_stops(std::vector<ColrStop> stops);

// The cairo operator of a COLR composite mode (0..27); source-over for any
// other value.
cairo_operator_t composite_operator(uint8_t composite_mode);

// One painter per drawn glyph, on one thread. Every layer and mask has the
// target's size.
class ColrPainter final : public ColrSink {
 public:
  // Offscreen layers and masks alive at once, in bytes; past it, or past
  // the budget's work, painting stops (exhausted() turns true) and the glyph
  // falls back to its outline. Every operation pays for the pixels it
  // touches: a layer or mask made (cleared), a paint's area (the sweep
  // shader's at PaintBudget::kSweepPixelUnits), a clip made, a layer
  // composited.
  static constexpr size_t kMaxOffscreenBytes = PaintBudget::kMaxOffscreenBytes;

  // `base` maps font units to target pixels. `budget` (null: one of its own)
  // must outlive the painter.
  ColrPainter(const GlyphFace& face, uint32_t width, uint32_t height, const cairo_matrix_t& base,
              PaintBudget* budget = nullptr);

  // False when the base layer could not be made.
  bool ready() const { return !layers_.empty(); }
  bool exhausted() const { return exhausted_; }
  // The base layer (premultiplied ARGB32, the target's size).
  cairo_surface_t* base_layer() const { return layers_.front().surface.get(); }

  void colr_outline_glyph(uint16_t glyph);
  void colr_paint(const ColrBrush& brush);
  void colr_push_clip();
  void colr_push_clip_box(float x_min, float y_min, float x_max, float y_max);
  void colr_pop_clip();
  void colr_push_layer(uint8_t composite_mode);
  void colr_pop_layer();
  void colr_push_transform(const ColrAffine& transform);
  void colr_pop_transform();

  void outline_glyph(uint16_t glyph) override { colr_outline_glyph(glyph); }
  void paint(const ColrBrush& brush) override { colr_paint(brush); }
  void push_clip() override { colr_push_clip(); }
  void push_clip_box(float x_min, float y_min, float x_max, float y_max) override {
    colr_push_clip_box(x_min, y_min, x_max, y_max);
  }
  void pop_clip() override { colr_pop_clip(); }
  void push_layer(uint8_t composite_mode) override { colr_push_layer(composite_mode); }
  void pop_layer() override { colr_pop_layer(); }
  void push_transform(const ColrAffine& transform) override { colr_push_transform(transform); }
  void pop_transform() override { colr_pop_transform(); }

 private:
  struct Layer {
    CairoSurfacePtr surface;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
  };
  struct Clip {
    CairoSurfacePtr mask;       // A8, the target's size
    cairo_rectangle_int_t bounds;  // outside it the mask is 0
  };

  // A new offscreen image within the memory cap and the budget; null past
  // either.
  CairoSurfacePtr make_offscreen(cairo_format_t format);
  // Pays for `pixels` of work; false (and exhausted) when the budget cannot.
  bool pay(uint64_t pixels, uint64_t units_per_pixel = 1);
  uint64_t area() const { return uint64_t{width_} * height_; }
  void release_offscreen(cairo_surface_t* surface);
  // Adds `path` (font units) under the top transform to the current path of
  // `cr` (identity matrix). False when the top transform cannot be inverted.
  bool append_transformed(cairo_t* cr, const GlyphPath& path) const;
  // The source for a brush, in device space; null when nothing is painted.
  CairoPatternPtr make_source(const ColrBrush& brush, const cairo_rectangle_int_t& area) const;
  CairoPatternPtr make_sweep(const ColrBrush& brush, const SortedStops& stops,
                             const cairo_rectangle_int_t& area) const;
  // A new mask: the top mask (or nothing) intersected with what `draw` fills.
  void push_mask(const std::optional<GlyphPath>& shape);
  const cairo_matrix_t& top() const { return transforms_.back(); }
  cairo_rectangle_int_t full() const;

  const GlyphFace& face_;
  uint32_t width_;
  uint32_t height_;
  std::vector<Layer> layers_;
  std::vector<Clip> clips_;
  std::optional<GlyphPath> path_;  // font units
  std::vector<cairo_matrix_t> transforms_;
  size_t offscreen_bytes_ = 0;
  PaintBudget own_budget_;
  PaintBudget& budget_;
  bool exhausted_ = false;
};

}  // namespace glyphbase
