#include "glyphbase/render/line_drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "glyphbase/render/glyph_draw.h"
#include "glyphbase/render/glyph_face.h"
#include "glyphbase/render/png_reader.h"

namespace glyphbase {
namespace {

// The larger of two values where a comparison with not-a-number is false: a
// NaN `a` stays, a NaN `b` is passed over.
float larger(float a, float b) { return b > a ? b : a; }

// Pixels per font unit (a units per em of 0 counts as 1).
float pixels_per_unit(const ShapingFace& face, float size) {
  uint16_t upem = face.units_per_em();
  return size / static_cast<float>(upem == 0 ? 1 : upem);
}

// What the run's inked glyphs reach, in pixels from the first pen position:
// the leftmost and rightmost edges (the final pen counts on the right, and R
// is at least 0), and the highest top and lowest bottom above and below the
// baseline, offsets included.
struct RunInk {
  std::optional<float> left;
  float right = 0;
  std::optional<float> top;
  std::optional<float> bottom;
};

RunInk measure_ink(const ShapingFace& face, std::span<const ShapedGlyph> glyphs, float k) {
  RunInk ink;
  float pen = 0;
  for (const ShapedGlyph& g : glyphs) {
    if (!g.is_space) {
      if (std::optional<OutlineBox> box = face.glyph_box(g.glyph)) {
        float x_offset = static_cast<float>(g.x_offset);
        float y_offset = static_cast<float>(g.y_offset);
        float left = pen + (box->x_min + x_offset) * k;
        float right = pen + (box->x_max + x_offset) * k;
        float top = (box->y_max + y_offset) * k;
        float bottom = -(box->y_min + y_offset) * k;
        ink.left = ink.left ? (left < *ink.left ? left : *ink.left) : left;
        ink.right = larger(ink.right, right);
        ink.top = ink.top ? larger(*ink.top, top) : top;
        ink.bottom = ink.bottom ? larger(*ink.bottom, bottom) : bottom;
      }
    }
    pen += static_cast<float>(g.x_advance) * k;
  }
  ink.right = larger(ink.right, pen);
  return ink;
}

float width_of(const RunInk& ink, float size) {
  return std::ceil(2.0f * run_pad(size) + ink.right - ink.left.value_or(0.0f));
}

// Alpha of premultiplied ARGB32 pixels above which a column counts as ink.
constexpr uint32_t kTrimAlpha = 8;

// The first column (from the left) holding a pixel with alpha above
// kTrimAlpha; none on an image without such ink.
std::optional<uint32_t> first_ink_column(cairo_surface_t* image) {
  cairo_surface_flush(image);
  const uint8_t* data = cairo_image_surface_get_data(image);
  int width = cairo_image_surface_get_width(image);
  int height = cairo_image_surface_get_height(image);
  int stride = cairo_image_surface_get_stride(image);
  // Row by row, each row only up to the best column so far: the same column
  // as a scan by columns, in memory order.
  int best = width;
  for (int y = 0; y < height && best > 0; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < best; ++x) {
      if ((row[x] >> 24) > kTrimAlpha) {
        best = x;
        break;
      }
    }
  }
  if (best == width) return std::nullopt;
  return static_cast<uint32_t>(best);
}

// Scales the alpha of every pixel from x = max(width - f, 0) to the right
// edge linearly from 1 down to 0.
void fade_right_edge(cairo_surface_t* image, uint32_t width, uint32_t height, float size) {
  float f = std::min(96.0f, larger(24.0f, 1.2f * size));
  float start = larger(static_cast<float>(width) - f, 0.0f);
  CairoPatternPtr gradient(cairo_pattern_create_linear(start, 0, width, 0));
  cairo_pattern_add_color_stop_rgba(gradient.get(), 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(gradient.get(), 1, 0, 0, 0, 0);
  cairo_pattern_set_extend(gradient.get(), CAIRO_EXTEND_PAD);
  CairoPtr cr(cairo_create(image));
  cairo_set_source(cr.get(), gradient.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_DEST_IN);
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
  // Destination-in is unbounded in cairo (it clears what lies outside the
  // shape), so the rectangle is a clip and the gradient is painted into it.
  cairo_rectangle(cr.get(), start, 0, width - start, height);
  cairo_clip(cr.get());
  cairo_paint(cr.get());
}

}  // namespace

uint32_t saturate_u32(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

float run_pad(float size) { return std::ceil(0.05f * size); }

float run_width(const ShapingFace& face, std::span<const ShapedGlyph> glyphs, float size) {
  return width_of(measure_ink(face, glyphs, pixels_per_unit(face, size)), size);
}

bool LineLayout::fits() const { return width <= kMaxImageSide && height <= kMaxImageSide; }

namespace {

// layout_line with the drawing face already made (it gives the ascender and
// descender as FreeType reports them, variations applied).
LineLayout layout_with(const ShapingFace& face, const GlyphFace& drawing,
                       std::span<const ShapedGlyph> glyphs, const LineParams& params, float shift) {
  const float size = params.size;
  const float k = pixels_per_unit(face, size);
  const RunInk ink = measure_ink(face, glyphs, k);
  const float ascent = static_cast<float>(drawing.ascender()) * k;
  const float descent = -static_cast<float>(drawing.descender()) * k;
  const float top = std::ceil(ink.top ? larger(ascent, *ink.top) : ascent);
  const float bottom = std::ceil(ink.bottom ? larger(descent, *ink.bottom) : descent);

  LineLayout layout;
  layout.content_width = std::max<uint32_t>(saturate_u32(width_of(ink, size) - shift), 1);
  layout.width = std::min<uint64_t>(layout.content_width, std::max<uint32_t>(params.width, 1));
  float body = larger(larger(0.8f * size, ascent + descent), top + bottom);
  layout.height = std::max<uint64_t>(2 * uint64_t{params.padding} + saturate_u32(std::ceil(body)), 1);
  layout.x0 = run_pad(size) - std::floor(ink.left.value_or(0.0f)) - shift;
  layout.baseline = top + static_cast<float>(params.padding);
  return layout;
}

}  // namespace

LineLayout layout_line(const ShapingFace& face, std::span<const ShapedGlyph> glyphs,
                       const LineParams& params, float shift) {
  return layout_with(face, GlyphFace::borrow(face.sfnt(), face.ft_face()), glyphs, params, shift);
}

RenderResult<CairoSurfacePtr> draw_line(const ShapingFace& face, std::span<const ShapedGlyph> glyphs,
                                        const LineParams& params, float shift, PaintBudget* budget) {
  GlyphFace drawing = GlyphFace::borrow(face.sfnt(), face.ft_face());
  const LineLayout layout = layout_with(face, drawing, glyphs, params, shift);
  if (!layout.fits()) return RenderError::empty();
  const auto width = static_cast<uint32_t>(layout.width);
  const auto height = static_cast<uint32_t>(layout.height);
  CairoSurfacePtr image = make_image_surface(width, height);
  if (!image) return RenderError::empty();

  const float k = pixels_per_unit(face, params.size);
  PaintBudget own;
  PaintBudget* paid = budget ? budget : &own;
  OutlineMask outlines(width, height);
  float pen = layout.x0;
  for (const ShapedGlyph& g : glyphs) {
    if (pen > static_cast<float>(width)) break;
    if (!g.is_space) {
      float gx = pen + static_cast<float>(g.x_offset) * k;
      float gy = layout.baseline - static_cast<float>(g.y_offset) * k;
      if (std::isfinite(gx) && std::isfinite(gy)) {
        draw_glyph(drawing, image.get(), g.glyph, gx, gy, params.size, params.color, &outlines, paid);
      }
    }
    pen += static_cast<float>(g.x_advance) * k;
  }
  // Bitmap and colour glyphs are already on the image: outlines go on top.
  outlines.fill(image.get(), params.color);

  if (layout.cut()) fade_right_edge(image.get(), width, height, params.size);
  cairo_surface_flush(image.get());
  return image;
}

RenderResult<CairoSurfacePtr> draw_line_trimmed(const ShapingFace& face,
                                                std::span<const ShapedGlyph> glyphs,
                                                const LineParams& params, PaintBudget* budget) {
  PaintBudget own;
  PaintBudget* paid = budget ? budget : &own;
  RenderResult<CairoSurfacePtr> first = draw_line(face, glyphs, params, 0.0f, paid);
  auto* image = std::get_if<CairoSurfacePtr>(&first);
  if (!image) return first;
  uint32_t pad = saturate_u32(run_pad(params.size));
  std::optional<uint32_t> column = first_ink_column(image->get());
  if (column && uint64_t{*column} > uint64_t{pad} + 2) {
    return draw_line(face, glyphs, params, static_cast<float>(*column - pad), paid);
  }
  return first;
}

}  // namespace glyphbase
