/*
 * Turns each glyph's outline into pixel coordinates, lets FreeType's rasteriser report it as
 * horizontal spans, and sums those spans into an 8-bit cairo surface. add_glyph prepares the
 * points and starts the rasteriser, which calls add_spans back with the mask as its user pointer.
 * add_spans writes coverage and widens the ink rectangle; fill paints that rectangle once and
 * zeroes it, so the mask can be used again. The raw data pointer and stride belong to the coverage
 * surface and are set together with it.
 */
#include "glyphbase/render/outline_mask.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "glyphbase/render/freetype.h"

namespace glyphbase {
namespace {

// FreeType's spans carry x as a short.
constexpr uint32_t kMaxMaskSide = 32767;

// Rounds to the nearest 1/64 pixel, so 10.5 becomes 672. The clamp keeps results within 131072 *
// 64 = 8388608 either way; NaN would pass through it, so callers must give finite values.
FT_Pos to_26_6(double pixels) {
  double clamped = std::clamp(pixels, -OutlineMask::kMaxCoordinate, OutlineMask::kMaxCoordinate);
  return static_cast<FT_Pos>(std::lround(clamped * 64.0));
}

}  // namespace

OutlineMask::OutlineMask(uint32_t width, uint32_t height) : width_(width), height_(height) {}

bool OutlineMask::add_glyph(const GlyphFace& face, uint16_t glyph, float scale, float x, float y) {
  if (!std::isfinite(scale) || !std::isfinite(x) || !std::isfinite(y)) return false;
  const FT_Outline* outline = face.slot_outline(glyph);
  if (!outline) return false;
  if (width_ == 0 || height_ == 0 || width_ > kMaxMaskSide || height_ > kMaxMaskSide) return true;

  // Font units (y upwards) to 26.6 pixels with y upwards from the target's
  // bottom edge, as FreeType's rasteriser counts rows.
  const double s = scale, ox = x, oy = static_cast<double>(height_) - y;
  const auto count = static_cast<size_t>(outline->n_points);
  points_.resize(count);
  // An outline without points leaves this box at zero, and the test for glyphs outside the target
  // then returns before anything is allocated.
  FT_Pos x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  for (size_t i = 0; i < count; ++i) {
    const FT_Vector& p = outline->points[i];
    FT_Vector& q = points_[i];
    q.x = to_26_6(ox + static_cast<double>(p.x) * s);
    q.y = to_26_6(oy + static_cast<double>(p.y) * s);
    // The first point replaces the zeros; otherwise the box would always include the origin, and a
    // glyph far to the right would not be recognised as outside.
    x_min = i == 0 ? q.x : std::min(x_min, q.x);
    x_max = i == 0 ? q.x : std::max(x_max, q.x);
    y_min = i == 0 ? q.y : std::min(y_min, q.y);
    y_max = i == 0 ? q.y : std::max(y_max, q.y);
  }
  // Control points bound the curves: a glyph wholly outside draws nothing.
  if (x_max <= 0 || y_max <= 0 || x_min >= static_cast<FT_Pos>(width_) * 64 ||
      y_min >= static_cast<FT_Pos>(height_) * 64) {
    return true;
  }
  if (!coverage_) {
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width_),
                                                       static_cast<int>(height_)));
    // The glyph still counts as added; coverage_ stays null, so the next glyph tries the
    // allocation again.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return true;
    coverage_ = std::move(surface);
    cairo_surface_flush(coverage_.get());
    data_ = cairo_image_surface_get_data(coverage_.get());
    stride_ = cairo_image_surface_get_stride(coverage_.get());
  }

  // A shallow copy: tags and contours are still the face's own, while the points and flags changed
  // below leave the face's outline as it was.
  FT_Outline scaled = *outline;
  scaled.points = points_.data();
  scaled.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;  // non-zero winding, whatever the font says
  FT_Raster_Params params{};
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = add_spans;
  params.user = this;
  // Whole pixels, unlike the 26.6 points, and honoured only because FT_RASTER_FLAG_CLIP is set.
  params.clip_box = {0, 0, static_cast<FT_Pos>(width_), static_cast<FT_Pos>(height_)};
  // A failure (an outline FreeType finds malformed) leaves what was drawn.
  FT_Outline_Render(thread_ft_library(), &scaled, &params);
  return true;
}

void OutlineMask::add_spans(int y, int count, const FT_Span* spans, void* user) {
  auto* mask = static_cast<OutlineMask*>(user);
  const int width = static_cast<int>(mask->width_);
  // FreeType counts rows from the bottom, the surface from the top: in a mask 64 high, y = 16 is
  // row 47.
  const int row = static_cast<int>(mask->height_) - 1 - y;
  if (row < 0 || row >= static_cast<int>(mask->height_)) return;
  uint8_t* line = mask->data_ + static_cast<size_t>(row) * static_cast<size_t>(mask->stride_);
  for (int i = 0; i < count; ++i) {
    const FT_Span& span = spans[i];
    const int x0 = std::max(0, static_cast<int>(span.x));
    const int x1 = std::min(width, static_cast<int>(span.x) + static_cast<int>(span.len));
    if (x1 <= x0 || span.coverage == 0) continue;
    const unsigned coverage = span.coverage;
    for (int x = x0; x < x1; ++x) {
      // Summed in a wider type so that 200 + 100 stops at 255 instead of wrapping to 44.
      unsigned sum = line[x] + coverage;
      line[x] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
    if (!mask->ink_) {
      mask->x0_ = x0, mask->x1_ = x1, mask->y0_ = row, mask->y1_ = row + 1;
      mask->ink_ = true;
    } else {
      mask->x0_ = std::min(mask->x0_, x0);
      mask->x1_ = std::max(mask->x1_, x1);
      mask->y0_ = std::min(mask->y0_, row);
      mask->y1_ = std::max(mask->y1_, row + 1);
    }
  }
}

void OutlineMask::fill(cairo_surface_t* target, uint32_t color) {
  // Also covers a mask whose surface was never created, so coverage_ is not null below.
  if (!ink_) return;
  // The spans were written straight to memory, so cairo must be told before it reads the surface.
  cairo_surface_mark_dirty(coverage_.get());
  {
    CairoPtr cr(cairo_create(target));
    // Only the rectangle that holds coverage is composited.
    cairo_rectangle(cr.get(), x0_, y0_, x1_ - x0_, y1_ - y0_);
    cairo_clip(cr.get());
    cairo_set_source_rgba(cr.get(), (color & 0xFF) / 255.0, (color >> 8 & 0xFF) / 255.0,
                          (color >> 16 & 0xFF) / 255.0, (color >> 24) / 255.0);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_mask_surface(cr.get(), coverage_.get(), 0, 0);
  }
  cairo_surface_flush(coverage_.get());
  // Bytes outside the ink rectangle were never written, so clearing this part leaves the whole
  // mask zero.
  for (int row = y0_; row < y1_; ++row) {
    std::memset(data_ + static_cast<size_t>(row) * static_cast<size_t>(stride_) + x0_, 0,
                static_cast<size_t>(x1_ - x0_));
  }
  // The old rectangle may stay: the next span overwrites it while ink_ is false.
  ink_ = false;
}

}  // namespace glyphbase
