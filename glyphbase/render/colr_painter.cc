/*
 * Renders a colour glyph off screen and puts it on the target only when everything succeeded.
 * draw_colr_glyph narrows the work to the glyph's clip box, builds a ColrPainter and lets the
 * paint walk call it. An outline call stores a path that a later paint or clip uses under the
 * transform then on top, paints go to the top layer through the top mask, and popping a layer
 * composites it onto the one below. All of these steps draw on one memory count and one work
 * budget; once either runs out, `exhausted_` stays set and the picture is dropped.
 */
#include "glyphbase/render/colr_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "glyphbase/render/outline_draw.h"

namespace glyphbase {
namespace {

// An ARGB32 row takes 4 bytes a pixel, so below this width the stride stays under 2^31 and fits an
// int.
constexpr uint32_t kMaxTargetWidth = uint32_t{1} << 29;

// Red sits in the lowest byte: 0x80FF0000 is blue 255 with alpha 128.
ColrColor unpack(uint32_t color) {
  return ColrColor{static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>(color >> 8 & 0xFF),
                   static_cast<uint8_t>(color >> 16 & 0xFF), static_cast<uint8_t>(color >> 24)};
}

// Rectangles that only touch count as disjoint: x 0..10 and x 10..20 give the all-zero rectangle,
// so callers need to test only width and height.
cairo_rectangle_int_t intersect(const cairo_rectangle_int_t& a, const cairo_rectangle_int_t& b) {
  int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The current path's fill extents, rounded outwards, within `limit`.
cairo_rectangle_int_t fill_bounds(cairo_t* cr, const cairo_rectangle_int_t& limit) {
  double x0, y0, x1, y1;
  // cairo reports extents in user space. They are pixels here because append_transformed has
  // already restored the identity matrix.
  cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  // Written as a negation so that extents that are not numbers also give the empty rectangle.
  if (!(x1 > x0 && y1 > y0)) return {0, 0, 0, 0};
  // With edges held to ±1e9 a width is at most 2e9, which still fits an int, as do the sums in
  // intersect.
  auto clampi = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
  cairo_rectangle_int_t box{clampi(std::floor(x0)), clampi(std::floor(y0)), 0, 0};
  box.width = clampi(std::ceil(x1)) - box.x;
  box.height = clampi(std::ceil(y1)) - box.y;
  return intersect(box, limit);
}

GlyphPath rectangle_path(float x0, float y0, float x1, float y1) {
  GlyphPath path;
  path.verbs = {PathVerb::kMove, PathVerb::kLine, PathVerb::kLine, PathVerb::kLine,
                PathVerb::kClose};
  path.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return path;
}

// cairo inverts in place, so the matrix is copied first. `out` is to be used only after a true
// result.
bool inverted(const cairo_matrix_t& m, cairo_matrix_t* out) {
  *out = m;
  return cairo_matrix_invert(out) == CAIRO_STATUS_SUCCESS;
}

// The colour at t (0..1) of sorted stops, straight alpha interpolated per
// channel, as premultiplied ARGB32.
uint32_t stop_color(const std::vector<GradientStop>& stops, double t) {
  // `stops` must not be empty. Outside the first and last offsets both pointers name the same
  // stop, so the span is 0 and that colour comes back unmixed.
  const GradientStop* a = &stops.front();
  const GradientStop* b = a;
  if (t <= stops.front().offset) {
    b = a;
  } else if (t >= stops.back().offset) {
    a = b = &stops.back();
  } else {
    for (size_t i = 1; i < stops.size(); ++i) {
      // The first stop at or after t ends the segment. With offsets 0, 0.5, 0.5, 1 and t = 0.5
      // that is the first of the equal pair, and the second takes over just above 0.5.
      if (t <= stops[i].offset) {
        a = &stops[i - 1];
        b = &stops[i];
        break;
      }
    }
  }
  double span = b->offset - a->offset;
  double f = span > 0 ? (t - a->offset) / span : 0;
  auto mix = [f](double x, double y) { return x + (y - x) * f; };
  // Colours are mixed first and multiplied by the mixed alpha afterwards. Halfway from opaque red
  // to transparent blue, alpha is 0.5 and red and blue are 0.5 * 0.5 = 0.25, giving 0x80400040.
  double alpha = mix(a->a, b->a);
  auto channel = [alpha](double c) {
    return static_cast<uint32_t>(std::lround(std::clamp(c * alpha, 0.0, 1.0) * 255));
  };
  return static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255)) << 24 |
         channel(mix(a->r, b->r)) << 16 | channel(mix(a->g, b->g)) << 8 | channel(mix(a->b, b->b));
}

// atan2 in degrees, 0..360 counter-clockwise, within 1e-4 degrees: a
// polynomial for atan on 0..1 (error under 2e-6 radians), then the octant.
// The sweep shader calls it once a pixel, where std::atan2 took most of the
// time. Not a number in, not a number out.
double sweep_degrees(double y, double x) {
  // Dividing the smaller magnitude by the larger keeps the polynomial's argument in 0..1, and the
  // three steps after it undo the folding. For y = 1, x = -1 the polynomial gives 45 degrees and
  // the negative x turns it into 135; for y = -1, x = 0 the result goes 0, 90, 270.
  double ax = std::fabs(x), ay = std::fabs(y);
  double lo = ax < ay ? ax : ay, hi = ax < ay ? ay : ax;
  // The exact centre has no angle; 0 avoids dividing zero by zero.
  if (hi == 0) return 0;
  double a = lo / hi, s = a * a;
  double r = a * (0.99997726 + s * (-0.33262347 + s * (0.19354346 + s * (-0.11643287 +
                                    s * (0.05265332 + s * -0.01172120)))));
  if (ay > ax) r = M_PI_2 - r;
  if (x < 0) r = M_PI - r;
  double degrees = r * (180.0 / M_PI);
  return y < 0 ? 360.0 - degrees : degrees;
}

cairo_extend_t extend_of(ColrExtend extend) {
  switch (extend) {
    case ColrExtend::kRepeat:
      return CAIRO_EXTEND_REPEAT;
    case ColrExtend::kReflect:
      return CAIRO_EXTEND_REFLECT;
    case ColrExtend::kPad:
      break;
  }
  return CAIRO_EXTEND_PAD;
}

}  // namespace

cairo_operator_t composite_operator(uint8_t mode) {
  // The position in the table is the mode number, so the order must not change: 3 is OVER, 23 is
  // MULTIPLY.
  static constexpr std::array<cairo_operator_t, 28> kOperators = {
      CAIRO_OPERATOR_CLEAR,       CAIRO_OPERATOR_SOURCE,         CAIRO_OPERATOR_DEST,
      CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_DEST_OVER,      CAIRO_OPERATOR_IN,
      CAIRO_OPERATOR_DEST_IN,     CAIRO_OPERATOR_OUT,            CAIRO_OPERATOR_DEST_OUT,
      CAIRO_OPERATOR_ATOP,        CAIRO_OPERATOR_DEST_ATOP,      CAIRO_OPERATOR_XOR,
      CAIRO_OPERATOR_ADD,         CAIRO_OPERATOR_SCREEN,         CAIRO_OPERATOR_OVERLAY,
      CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,        CAIRO_OPERATOR_COLOR_DODGE,
      CAIRO_OPERATOR_COLOR_BURN,  CAIRO_OPERATOR_HARD_LIGHT,     CAIRO_OPERATOR_SOFT_LIGHT,
      CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,      CAIRO_OPERATOR_MULTIPLY,
      CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
      CAIRO_OPERATOR_HSL_LUMINOSITY};
  return mode < kOperators.size() ? kOperators[mode] : CAIRO_OPERATOR_OVER;
}

std::vector<ColrStop> collect_gradient_stops(const ColrBrush& brush) { return brush.stops; }

SortedStops sort_gradient_stops(std::vector<ColrStop> stops) {
  SortedStops out;
  // An offset that is not a number sorts as 0 (a comparison with it would
  // break the sort's ordering).
  auto key = [](float offset) { return std::isnan(offset) ? 0.0f : offset; };
  // The stable sort keeps stops of equal offset in table order, which decides the colour on each
  // side of a hard edge.
  std::stable_sort(stops.begin(), stops.end(), [&key](const ColrStop& a, const ColrStop& b) {
    return key(a.offset) < key(b.offset);
  });
  if (stops.size() == 1) {
    out.solid = stops.front().color;
    return out;
  }
  for (const ColrStop& stop : stops) {
    double offset = std::isfinite(stop.offset) ? std::clamp<double>(stop.offset, 0, 1) : 0;
    out.stops.push_back(GradientStop{offset, stop.color.r / 255.0, stop.color.g / 255.0,
                                     stop.color.b / 255.0, stop.color.a / 255.0});
  }
  return out;
}

// Without a budget, `budget_` refers to `own_budget_`, which has to stay declared before it. A
// size that cannot be drawn leaves `layers_` empty, and ready() reports that.
ColrPainter::ColrPainter(const GlyphFace& face, uint32_t width, uint32_t height,
                         const cairo_matrix_t& base, PaintBudget* budget)
    : face_(face), width_(width), height_(height), budget_(budget ? *budget : own_budget_) {
  // Pushed before any early return, and colr_pop_transform never removes it, so top() has a matrix
  // to return at any time.
  transforms_.push_back(base);
  if (width == 0 || height == 0 || width >= kMaxTargetWidth) return;
  CairoSurfacePtr surface = make_offscreen(CAIRO_FORMAT_ARGB32);
  if (surface) layers_.push_back(Layer{std::move(surface), CAIRO_OPERATOR_OVER});
}

cairo_rectangle_int_t ColrPainter::full() const {
  return {0, 0, static_cast<int>(width_), static_cast<int>(height_)};
}

CairoSurfacePtr ColrPainter::make_offscreen(cairo_format_t format) {
  if (width_ == 0 || height_ == 0 || width_ >= kMaxTargetWidth || height_ >= kMaxTargetWidth) {
    return nullptr;
  }
  int stride = cairo_format_stride_for_width(format, static_cast<int>(width_));
  size_t bytes = stride > 0 ? static_cast<size_t>(stride) * height_ : SIZE_MAX;
  // Subtracting from the cap avoids an overflow that adding could cause, and cannot wrap because
  // `offscreen_bytes_` grows only after this test passed. The budget is charged last, so a request
  // refused for memory costs no work.
  if (stride <= 0 || bytes > kMaxOffscreenBytes - offscreen_bytes_ || !pay(area())) {
    exhausted_ = true;
    return nullptr;
  }
  CairoSurfacePtr surface(cairo_image_surface_create(format, static_cast<int>(width_),
                                                     static_cast<int>(height_)));
  // cairo hands back an error surface instead of null, so the status has to be asked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    exhausted_ = true;
    return nullptr;
  }
  offscreen_bytes_ += bytes;
  return surface;
}

// Nothing resets the flag: after one refusal each later call fails, even for an amount the budget
// could still cover.
bool ColrPainter::pay(uint64_t pixels, uint64_t units_per_pixel) {
  if (exhausted_ || !budget_.spend_pixels(pixels, units_per_pixel)) {
    exhausted_ = true;
    return false;
  }
  return true;
}

// Only adjusts the count; the surface is freed by its owner, so this has to run while it is still
// alive. Stride times height is the same amount make_offscreen added.
void ColrPainter::release_offscreen(cairo_surface_t* surface) {
  size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
                 static_cast<size_t>(cairo_image_surface_get_height(surface));
  offscreen_bytes_ -= std::min(bytes, offscreen_bytes_);
}

bool ColrPainter::append_transformed(cairo_t* cr, const GlyphPath& path) const {
  cairo_matrix_t inverse;
  // Setting a matrix without an inverse would put the cairo context into an error state and stop
  // all its later drawing. The inverse itself is not used.
  if (!inverted(top(), &inverse)) return false;
  cairo_save(cr);
  cairo_set_matrix(cr, &top());
  append_path_to_cairo(cr, path);
  // The current path is not part of what cairo saves, so it survives the restore, already
  // converted to pixels.
  cairo_restore(cr);
  return true;
}

void ColrPainter::colr_outline_glyph(uint16_t glyph) {
  PathOutlineBuilder builder;
  // The path stays in font units and is transformed when used. A glyph whose outline fails clears
  // the previous path, so it cannot be painted by mistake.
  path_ = face_.outline(glyph, builder) ? builder.finish() : std::nullopt;
}

void ColrPainter::colr_paint(const ColrBrush& brush) {
  if (layers_.empty() || exhausted_) return;
  cairo_surface_t* layer = layers_.back().surface.get();
  CairoPtr cr(cairo_create(layer));
  cairo_rectangle_int_t area;
  // Under a clip the mask alone gives the shape and `path_` is ignored. Without one the stored
  // path is filled directly.
  if (!clips_.empty()) {
    area = clips_.back().bounds;
  } else if (path_) {
    if (!append_transformed(cr.get(), *path_)) return;
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    area = fill_bounds(cr.get(), full());
  } else {
    return;
  }
  if (area.width <= 0 || area.height <= 0) return;
  uint64_t pixels = uint64_t(area.width) * uint64_t(area.height);
  bool sweep = brush.kind == ColrBrush::Kind::kSweep;
  // Charged before make_source because the sweep shader does its per-pixel work there.
  if (!pay(pixels, sweep ? PaintBudget::kSweepPixelUnits : 1)) return;
  CairoPatternPtr source = make_source(brush, area);
  if (!source) return;
  cairo_set_source(cr.get(), source.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  if (!clips_.empty()) {
    // Limits the work to the bounds; outside them the mask is 0 anyway.
    cairo_rectangle(cr.get(), area.x, area.y, area.width, area.height);
    cairo_clip(cr.get());
    cairo_mask_surface(cr.get(), clips_.back().mask.get(), 0, 0);
  } else {
    // Fills the path that was added to `cr` when the area was measured.
    cairo_fill(cr.get());
  }
}

CairoPatternPtr ColrPainter::make_source(const ColrBrush& brush,
                                         const cairo_rectangle_int_t& area) const {
  auto solid = [](const ColrColor& c) {
    return CairoPatternPtr(
        cairo_pattern_create_rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0));
  };
  if (brush.kind == ColrBrush::Kind::kSolid) return solid(brush.color);
  SortedStops stops = sort_gradient_stops(collect_gradient_stops(brush));
  if (stops.solid) return solid(*stops.solid);
  if (stops.stops.empty()) return nullptr;
  cairo_matrix_t inverse;
  // cairo pattern matrices map from the drawing to the pattern, so a gradient needs the inverse of
  // the glyph transform.
  if (!inverted(top(), &inverse)) return nullptr;

  CairoPatternPtr pattern;
  switch (brush.kind) {
    case ColrBrush::Kind::kLinear: {
      double x0 = brush.x0, y0 = brush.y0, x1 = brush.x1, y1 = brush.y1;
      // p1 projected onto the line through p0 perpendicular to p0 -> p2.
      double dx = brush.x2 - x0, dy = brush.y2 - y0;
      double d = dx * dx + dy * dy;
      if (d > 1e-6) {
        // With p0 = (0,0), p1 = (100,0) and p2 = (50,50), f is 5000 / 5000 = 1 and p1 moves to
        // (50,-50), at right angles to p0 -> p2. When p2 coincides with p0 there is no such
        // direction and p1 stays as it is.
        double f = ((x1 - x0) * dy - (y1 - y0) * dx) / d;
        x1 = x0 + f * dy;
        y1 = y0 - f * dx;
      }
      // p1 on the line from p0 to p2 projects back onto p0, which leaves no gradient to paint.
      if (std::hypot(x1 - x0, y1 - y0) < 1e-6) return nullptr;
      pattern.reset(cairo_pattern_create_linear(x0, y0, x1, y1));
      break;
    }
    case ColrBrush::Kind::kRadial: {
      double r0 = std::max(0.0f, brush.r0), r1 = std::max(0.0f, brush.r1);
      bool same_centre = brush.x0 == brush.x1 && brush.y0 == brush.y1;
      // Two points, or twice the same circle, span no area to colour.
      if ((r0 == 0 && r1 == 0) || (same_centre && r0 == r1)) return nullptr;
      pattern.reset(cairo_pattern_create_radial(brush.x0, brush.y0, r0, brush.x1, brush.y1, r1));
      break;
    }
    case ColrBrush::Kind::kSweep:
      // Returns past the shared ending below: the sweep's stops and extend mode are already worked
      // into its image, which lies in pixels and not font units.
      return make_sweep(brush, stops, area);
    case ColrBrush::Kind::kSolid:
      return nullptr;
  }
  if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  for (const GradientStop& stop : stops.stops) {
    cairo_pattern_add_color_stop_rgba(pattern.get(), stop.offset, stop.r, stop.g, stop.b, stop.a);
  }
  cairo_pattern_set_extend(pattern.get(), extend_of(brush.extend));
  // The pattern is defined in font units; drawing happens in device space.
  cairo_pattern_set_matrix(pattern.get(), &inverse);
  return pattern;
}

CairoPatternPtr ColrPainter::make_sweep(const ColrBrush& brush, const SortedStops& stops,
                                        const cairo_rectangle_int_t& area) const {
  // Angles arrive in half turns: 0.5 is 90 degrees.
  double start = brush.start_angle * 180.0, end = brush.end_angle * 180.0;
  if (!std::isfinite(start) || !std::isfinite(end)) return nullptr;
  if (start > end) std::swap(start, end);
  double span = end - start;
  if (span < 1e-9) return nullptr;
  cairo_matrix_t inverse;
  if (!inverted(top(), &inverse)) return nullptr;

  // The colour line sampled once: 1024 steps over 0..1.
  constexpr int kSteps = 1024;
  // One entry more than steps, so that t = 1 has index 1024.
  std::vector<uint32_t> lut(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) lut[i] = stop_color(stops.stops, static_cast<double>(i) / kSteps);

  CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  uint8_t* data = cairo_image_surface_get_data(image.get());
  int stride = cairo_image_surface_get_stride(image.get());
  for (int j = 0; j < area.height; ++j) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(j) * stride);
    // Pixel centres in font units relative to the centre, stepped along the
    // row (the inverse is affine).
    double px = area.x + 0.5, py = area.y + j + 0.5;
    double fx = inverse.xx * px + inverse.xy * py + inverse.x0 - brush.x0;
    double fy = inverse.yx * px + inverse.yy * py + inverse.y0 - brush.y0;
    for (int i = 0; i < area.width; ++i, fx += inverse.xx, fy += inverse.yx) {
      // Counter-clockwise degrees in font space (y upwards), 0..360.
      double angle = sweep_degrees(fy, fx);
      // From 90 to 270 degrees, a pixel at 180 has t = 0.5 and reads entry 512. Outside 0..1,
      // repeat turns -0.25 into 0.75, and reflect turns 1.25 into 0.75 and -0.25 into 0.25.
      double t = (angle - start) / span;
      switch (brush.extend) {
        case ColrExtend::kPad:
          t = std::clamp(t, 0.0, 1.0);
          break;
        case ColrExtend::kRepeat:
          t -= std::floor(t);
          break;
        case ColrExtend::kReflect: {
          double m = t - 2.0 * std::floor(t / 2.0);
          t = m > 1.0 ? 2.0 - m : m;
          break;
        }
      }
      // A t that is not a number would otherwise become an arbitrary table index.
      if (!std::isfinite(t)) t = 0;
      row[i] = lut[static_cast<size_t>(std::lround(t * kSteps))];
    }
  }
  // The pixels were written behind cairo's back, so it has to be told before it reads them.
  cairo_surface_mark_dirty(image.get());
  // The pattern holds its own reference to the image, which therefore outlives this function.
  CairoPatternPtr pattern(cairo_pattern_create_for_surface(image.get()));
  cairo_matrix_t offset;
  // Maps pixel (area.x, area.y) to the image's first pixel, so image and device pixels match one
  // to one and need no smoothing.
  cairo_matrix_init_translate(&offset, -area.x, -area.y);
  cairo_pattern_set_matrix(pattern.get(), &offset);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_NONE);
  return pattern;
}

void ColrPainter::push_mask(const std::optional<GlyphPath>& shape) {
  if (exhausted_) return;
  CairoSurfacePtr mask = make_offscreen(CAIRO_FORMAT_A8);
  // Filling the shape, and under a clip copying the mask below and cutting it.
  if (!mask || !pay(area(), clips_.empty() ? 1 : 3)) return;
  CairoPtr cr(cairo_create(mask.get()));
  cairo_rectangle_int_t bounds{0, 0, 0, 0};
  // With no shape, or a transform that has no inverse, the mask stays all 0 with empty bounds. It
  // is still pushed, so paints inside it show nothing and the matching pop removes the right clip.
  bool drawn = shape && append_transformed(cr.get(), *shape);
  cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
  if (clips_.empty()) {
    if (drawn) {
      bounds = fill_bounds(cr.get(), full());
      cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
      cairo_fill(cr.get());
    }
  } else if (drawn) {
    const Clip& below = clips_.back();
    bounds = intersect(below.bounds, fill_bounds(cr.get(), full()));
    // The path was needed only for its bounds; it is added again once the lower mask has been
    // copied.
    cairo_new_path(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr.get(), below.mask.get(), 0, 0);
    cairo_paint(cr.get());
    append_transformed(cr.get(), *shape);
    // Keeps the copy only where the shape covers it.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    // DEST_IN is unbounded in cairo, so this also clears the copy outside the filled path.
    cairo_fill(cr.get());
  }
  cairo_surface_flush(mask.get());
  clips_.push_back(Clip{std::move(mask), bounds});
}

void ColrPainter::colr_push_clip() { push_mask(path_); }

void ColrPainter::colr_push_clip_box(float x_min, float y_min, float x_max, float y_max) {
  bool valid = std::isfinite(x_min) && std::isfinite(y_min) && std::isfinite(x_max) &&
               std::isfinite(y_max) && x_min <= x_max && y_min <= y_max;
  // An invalid box with no clip below goes through push_mask without a shape and so hides
  // everything until it is popped. A valid box is filled under the top transform, so a rotation
  // gives a rotated mask.
  if (valid || clips_.empty()) {
    push_mask(valid ? std::optional<GlyphPath>(rectangle_path(x_min, y_min, x_max, y_max))
                    : std::nullopt);
    return;
  }
  // An invalid box under a clip leaves a copy of that clip.
  if (exhausted_) return;
  CairoSurfacePtr mask = make_offscreen(CAIRO_FORMAT_A8);
  if (!mask || !pay(area())) return;
  CairoPtr cr(cairo_create(mask.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), clips_.back().mask.get(), 0, 0);
  cairo_paint(cr.get());
  cairo_surface_flush(mask.get());
  // The bounds are copied into the new Clip before push_back may move the vector's storage.
  clips_.push_back(Clip{std::move(mask), clips_.back().bounds});
}

void ColrPainter::colr_pop_clip() {
  if (clips_.empty()) return;
  release_offscreen(clips_.back().mask.get());
  clips_.pop_back();
}

void ColrPainter::colr_push_layer(uint8_t composite_mode) {
  if (exhausted_) return;
  CairoSurfacePtr surface = make_offscreen(CAIRO_FORMAT_ARGB32);
  if (!surface) return;
  layers_.push_back(Layer{std::move(surface), composite_operator(composite_mode)});
}

void ColrPainter::colr_pop_layer() {
  // The base layer stays for draw_colr_glyph, even when there are more pops than pushes.
  if (layers_.size() < 2) return;
  // Moved out first, so the surface is still alive as a source after its entry is gone.
  Layer top_layer = std::move(layers_.back());
  layers_.pop_back();
  release_offscreen(top_layer.surface.get());
  if (!pay(area())) return;
  CairoPtr cr(cairo_create(layers_.back().surface.get()));
  cairo_set_source_surface(cr.get(), top_layer.surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr.get(), top_layer.op);
  // Covers the whole lower layer, so a mode such as DEST_IN also clears it where the popped layer
  // is transparent.
  cairo_paint(cr.get());
}

void ColrPainter::colr_push_transform(const ColrAffine& t) {
  cairo_matrix_t next;
  // cairo takes the matrix column by column. With a base scale of 2 and a pushed shift of 10, x =
  // 1 becomes 11 and then 22; the other order would give 12.
  cairo_matrix_init(&next, t.xx, t.yx, t.xy, t.yy, t.dx, t.dy);
  cairo_matrix_t combined;
  // The new transform applies first, then the one below it.
  cairo_matrix_multiply(&combined, &next, &top());
  transforms_.push_back(combined);
}

void ColrPainter::colr_pop_transform() {
  if (transforms_.size() > 1) transforms_.pop_back();
}

bool draw_colr_glyph(const GlyphFace& face, cairo_surface_t* target, uint16_t glyph, float x,
                     float y, float scale, uint32_t color, PaintBudget* budget) {
  if (!face.has_colr() || !face.colr().has_glyph(glyph)) return false;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(scale)) return false;
  int width = cairo_image_surface_get_width(target);
  int height = cairo_image_surface_get_height(target);
  if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) >= kMaxTargetWidth) return false;
  // A glyph clipped to a box paints nothing outside it: the painter's layers
  // and masks cover only the part of the target under the box.
  cairo_rectangle_int_t region = {0, 0, width, height};
  ColrClipBox box;
  // A scale of 0 or less would collapse or flip the box edges, so the whole target is used then.
  if (face.colr().clip_box_of(glyph, box) && box.x_min <= box.x_max && box.y_min <= box.y_max &&
      scale > 0) {
    const double k = scale;
    auto edge = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    // Font y points up, so y_max gives the top row. At (10, 40) with scale 0.5, a box of x 2..51
    // and y -5..70 covers columns 11 to 36 and rows 5 to 43, rounded outwards.
    cairo_rectangle_int_t under{edge(std::floor(x + box.x_min * k)), edge(std::floor(y - box.y_max * k)),
                                0, 0};
    under.width = edge(std::ceil(x + box.x_max * k)) - under.x;
    under.height = edge(std::ceil(y - box.y_min * k)) - under.y;
    region = intersect(region, under);
    // Off the target: a walk on one pixel that the box does not reach.
    if (region.width <= 0 || region.height <= 0) region = {0, 0, 1, 1};
  }
  cairo_matrix_t base;
  // The negative yy turns font y downwards, and the origin is taken relative to the region because
  // the painter's surfaces start at its corner.
  cairo_matrix_init(&base, scale, 0, 0, -scale, x - region.x, y - region.y);
  // Declared before the painter, which keeps a reference to it.
  PaintBudget own;
  PaintBudget& paid = budget ? *budget : own;
  ColrPainter painter(face, static_cast<uint32_t>(region.width), static_cast<uint32_t>(region.height),
                      base, &paid);
  if (!painter.ready()) return false;
  // The drawing calls return nothing, so a walk can finish although painting stopped partway;
  // exhausted() catches that.
  if (!face.colr().paint_glyph(glyph, face.palette(), unpack(color), painter) ||
      painter.exhausted()) {
    return false;
  }
  // Compositing the base layer onto the target.
  if (!paid.spend_pixels(uint64_t(region.width) * uint64_t(region.height))) return false;
  cairo_surface_flush(painter.base_layer());
  CairoPtr cr(cairo_create(target));
  // Placing the layer at the region's corner undoes the shift made in `base`. The target is first
  // drawn on here, so each earlier return leaves it as it was.
  cairo_set_source_surface(cr.get(), painter.base_layer(), region.x, region.y);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  cairo_paint(cr.get());
  return true;
}

}  // namespace glyphbase
