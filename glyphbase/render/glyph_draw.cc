#include "glyphbase/render/glyph_draw.h"

#include <cmath>

#include "glyphbase/render/colr_painter.h"
#include "glyphbase/render/png_reader.h"

namespace glyphbase {

CairoSurfacePtr make_image_surface(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    return nullptr;
  }
  CairoSurfacePtr surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

bool draw_bitmap_glyph(const GlyphFace& face, cairo_surface_t* target, uint16_t glyph, float x,
                       float y, float size) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size) || size <= 0) return false;
  float ppem_f = std::ceil(size);
  uint16_t ppem = ppem_f >= 65535.0f ? 65535 : ppem_f < 1.0f ? 1 : static_cast<uint16_t>(ppem_f);
  std::optional<RasterImage> image = face.strikes().find(glyph, ppem);
  if (!image || image->format != RasterFormat::kPng || image->pixels_per_em == 0) return false;
  CairoSurfacePtr bitmap = decode_png(image->data.span());
  if (!bitmap) return false;
  double s = static_cast<double>(size) / image->pixels_per_em;
  CairoPtr cr(cairo_create(target));
  cairo_translate(cr.get(), x + image->x * s,
                  y - (static_cast<double>(image->height) + image->y) * s);
  cairo_scale(cr.get(), s, s);
  cairo_set_source_surface(cr.get(), bitmap.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  cairo_paint(cr.get());
  return true;
}

GlyphDrawing draw_glyph(const GlyphFace& face, cairo_surface_t* target, uint16_t glyph, float x,
                        float y, float size, uint32_t color, OutlineMask* outlines) {
  float scale = size / face.units_per_em();
  if (face.has_bitmap_tables() && draw_bitmap_glyph(face, target, glyph, x, y, size)) {
    return GlyphDrawing::kBitmap;
  }
  if (face.has_colr() && draw_colr_glyph(face, target, glyph, x, y, scale, color)) {
    return GlyphDrawing::kColr;
  }
  if (outlines) {
    return outlines->add_glyph(face, glyph, scale, x, y) ? GlyphDrawing::kOutline
                                                         : GlyphDrawing::kNothing;
  }
  OutlineMask mask(static_cast<uint32_t>(cairo_image_surface_get_width(target)),
                   static_cast<uint32_t>(cairo_image_surface_get_height(target)));
  if (!mask.add_glyph(face, glyph, scale, x, y)) return GlyphDrawing::kNothing;
  mask.fill(target, color);
  return GlyphDrawing::kOutline;
}

}  // namespace glyphbase
