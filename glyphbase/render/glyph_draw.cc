/*
 * Draws a glyph by trying a PNG strike, then COLR paint, then the outline, falling through
 * whenever a step reports failure. The bitmap path does its cheap checks first, on size, format,
 * PNG header and budget, and decodes only when all pass. One caller-supplied budget is shared by
 * the bitmap and COLR attempts.
 */
#include "glyphbase/render/glyph_draw.h"

#include <algorithm>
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
  // Cairo reports failure through the surface's status, not a null pointer, and the error surface
  // is still released by its owner.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

namespace {

// A strike image is decoded when it holds at most this many pixels, or at
// most kMaxOversampling times the pixels it is drawn at.
constexpr uint64_t kAlwaysDecodedPixels = 512 * 512;
constexpr double kMaxOversampling = 16;

// The pixels of `target` inside the rectangle at (x, y) of w x h pixels.
uint64_t covered_pixels(cairo_surface_t* target, double x, double y, double w, double h) {
  // Rounds outwards to whole pixels and clips to the target: x = 9.5 with w = 20 covers columns 9
  // to 30, so 21 are counted. A rectangle wholly outside counts 0.
  double x0 = std::max(0.0, std::floor(x)), y0 = std::max(0.0, std::floor(y));
  double x1 = std::min<double>(cairo_image_surface_get_width(target), std::ceil(x + w));
  double y1 = std::min<double>(cairo_image_surface_get_height(target), std::ceil(y + h));
  if (!(x1 > x0 && y1 > y0)) return 0;
  return static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
}

}  // namespace

bool draw_bitmap_glyph(const GlyphFace& face, cairo_surface_t* target, uint16_t glyph, float x,
                       float y, float size, PaintBudget* budget) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size) || size <= 0) return false;
  float ppem_f = std::ceil(size);
  // Clamped before the cast, because converting an out-of-range float to uint16_t is undefined.
  uint16_t ppem = ppem_f >= 65535.0f ? 65535 : ppem_f < 1.0f ? 1 : static_cast<uint16_t>(ppem_f);
  std::optional<RasterImage> image = face.strikes().find(glyph, ppem);
  if (!image || image->format != RasterFormat::kPng || image->pixels_per_em == 0) return false;
  // What would be decoded is the PNG's own header, whatever the strike says.
  std::optional<PngSize> png = read_png_size(image->data.span());
  if (!png || png->width == 0 || png->height == 0) return false;
  // Uses the exact size, not the rounded ppem: size 30 on a 40 ppem strike scales by 0.75.
  double s = static_cast<double>(size) / image->pixels_per_em;
  const double drawn_w = png->width * s, drawn_h = png->height * s;
  const uint64_t decoded = uint64_t{png->width} * png->height;
  // A 1000 x 1000 PNG drawn at 200 x 200 is refused, since 1,000,000 exceeds 16 x 40,000; drawn at
  // 300 x 300 it passes, under 1,440,000.
  if (decoded > kAlwaysDecodedPixels &&
      static_cast<double>(decoded) > kMaxOversampling * drawn_w * drawn_h) {
    return false;
  }
  const double left = x + image->x * s;
  // The strike's y offset points up while image y points down. With baseline 60, height 40, offset
  // -4 and scale 1, the top is 60 - 36 = 24.
  const double top = y - (static_cast<double>(image->height) + image->y) * s;
  PaintBudget own;
  PaintBudget& paid = budget ? *budget : own;
  // Both the decoding and the painted area are paid for before decode_png allocates anything.
  if (!paid.spend_pixels(decoded, PaintBudget::kDecodedPixelUnits) ||
      !paid.spend_pixels(covered_pixels(target, left, top, drawn_w, drawn_h))) {
    return false;
  }
  CairoSurfacePtr bitmap = decode_png(image->data.span());
  if (!bitmap) return false;
  CairoPtr cr(cairo_create(target));
  // Translating before scaling keeps left and top in target pixels.
  cairo_translate(cr.get(), left, top);
  cairo_scale(cr.get(), s, s);
  cairo_set_source_surface(cr.get(), bitmap.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  cairo_paint(cr.get());
  return true;
}

GlyphDrawing draw_glyph(const GlyphFace& face, cairo_surface_t* target, uint16_t glyph, float x,
                        float y, float size, uint32_t color, OutlineMask* outlines,
                        PaintBudget* budget) {
  float scale = size / face.units_per_em();
  if (face.has_bitmap_tables() && draw_bitmap_glyph(face, target, glyph, x, y, size, budget)) {
    return GlyphDrawing::kBitmap;
  }
  if (face.has_colr() && draw_colr_glyph(face, target, glyph, x, y, scale, color, budget)) {
    return GlyphDrawing::kColr;
  }
  // With a collector the target stays untouched here, and kOutline means added, not yet painted.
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
