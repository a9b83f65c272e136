/*
 * Exercises colour glyph drawing from fonts with COLR tables, mostly by rendering a fixture glyph
 * onto a small cairo image and comparing single pixels with wanted colours. Compositing is checked
 * against a second implementation of the W3C formulas written out here, so those expected values
 * do not come from the painter itself. Other tests go below the drawing call: one walks the paint
 * graph with a sink that only counts, one drives the painter by hand, and one sorts gradient stops
 * with no font at all. The font tests depend on the glyph numbering of their fixtures, so a
 * rebuilt fixture must keep its glyph ids.
 */
#include "glyphbase/render/colr_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "glyphbase/render/glyph_draw.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_check.h"

namespace glyphbase {
namespace {

std::vector<uint8_t> fixture(const std::string& name) {
  return read_file_bytes(std::string(VT_FIXTURE_DIR) + "/colour/" + name);
}

// Glyphs are drawn at 0.1 pixel per unit with the origin at (30, 130) of a
// 160 x 160 image, so font point (fx, fy) is pixel (30 + fx/10, 130 - fy/10).
constexpr float kScale = 0.1f;
constexpr float kOriginX = 30;
constexpr float kOriginY = 130;

// Takes font units and flips y, because image rows run downwards: (250, 750) becomes pixel (55,
// 55). The cast drops fractions, so 505 and 500 both land on column 80.
Rgba sample(cairo_surface_t* image, float fx, float fy) {
  return pixel_at(image, static_cast<int>(kOriginX + fx * kScale),
                  static_cast<int>(kOriginY - fy * kScale));
}

// The image is kept even when painting fails, so a test can check that a refused glyph left no ink
// behind.
struct Drawn {
  bool painted = false;
  CairoSurfacePtr image;
};

// The colour is packed with alpha in the top byte, then blue, green and red, so the default is
// opaque black and 0xFF0000FF is opaque red.
Drawn draw(const GlyphFace& face, uint16_t glyph, uint32_t color = 0xFF000000) {
  Drawn out;
  out.image = make_image_surface(160, 160);
  out.painted = draw_colr_glyph(face, out.image.get(), glyph, kOriginX, kOriginY, kScale, color);
  return out;
}

std::string describe(const Rgba& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ", " + std::to_string(c.a) + ")";
}

// --- The W3C compositing and blending formulas, premultiplied results. ---

struct Colour {
  // As an input the channels are straight; composite() returns its result in the same struct with
  // the channels already multiplied by alpha.
  double r, g, b, a;  // straight colour channels 0..1, alpha 0..1
};

// The weights add up to 1, so adding d to each channel raises the result by exactly d. set_lum
// relies on this.
double lum(double r, double g, double b) { return 0.3 * r + 0.59 * g + 0.11 * b; }

// Pulls the channels towards the luminosity until they fit 0..1, which leaves the luminosity as it
// was. For (1.2, 0.5, 0.1) it is 0.666 and the factor is 0.334 / 0.534, giving about (1, 0.562,
// 0.312), still 0.666. The channels passed in here span at most 1, so they cannot stick out at
// both ends, and n and x need no update between the two steps.
void clip_color(double& r, double& g, double& b) {
  double l = lum(r, g, b);
  double n = std::min({r, g, b}), x = std::max({r, g, b});
  if (n < 0) {
    r = l + (r - l) * l / (l - n), g = l + (g - l) * l / (l - n), b = l + (b - l) * l / (l - n);
  }
  if (x > 1) {
    r = l + (r - l) * (1 - l) / (x - l), g = l + (g - l) * (1 - l) / (x - l),
    b = l + (b - l) * (1 - l) / (x - l);
  }
}

// Shifts the channels equally, which keeps their differences, and then clips, as the shift may
// leave 0..1.
void set_lum(double& r, double& g, double& b, double l) {
  double d = l - lum(r, g, b);
  r += d, g += d, b += d;
  clip_color(r, g, b);
}

double sat(double r, double g, double b) { return std::max({r, g, b}) - std::min({r, g, b}); }

// Stretches the channels so that the smallest becomes 0 and the largest s, with the middle one in
// proportion: (0.9, 0.3, 0.5) with s = 0.3 becomes (0.3, 0, 0.1).
void set_sat(double& r, double& g, double& b, double s) {
  double* c[3] = {&r, &g, &b};
  // Sorts pointers rather than values, so the writes below reach the caller's own channels
  // whatever their order.
  std::sort(c, c + 3, [](double* x, double* y) { return *x < *y; });
  double& mn = *c[0];
  double& md = *c[1];
  double& mx = *c[2];
  if (mx > mn) {
    // The middle channel goes first because its formula still needs the old minimum and maximum.
    md = (md - mn) * s / (mx - mn);
    mx = s;
  } else {
    // A grey has no spread to scale, and dividing by mx - mn would divide by zero.
    md = mx = 0;
  }
  mn = 0;
}

// Blends one channel, with cb from the backdrop and cs from the source. Overlay and hard light
// share one formula and differ in which of the two picks the branch.
double separable(int mode, double cb, double cs) {
  switch (mode) {
    case 13: return cb + cs - cb * cs;                                      // screen
    case 14: return cb <= 0.5 ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb);  // overlay
    case 15: return std::min(cb, cs);
    case 16: return std::max(cb, cs);
    // The order of the tests matters: a black backdrop stays black even under a full source, and
    // only then does cs >= 1 keep the division away from zero. Burn mirrors this with a white
    // backdrop.
    case 17: return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));  // dodge
    case 18: return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);  // burn
    case 19: return cs <= 0.5 ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb);  // hard light
    case 20: {                                                              // soft light
      if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
      // The two curves meet at cb = 0.25, where both give 0.5.
      double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case 21: return std::abs(cb - cs);
    case 22: return cb + cs - 2 * cb * cs;
    case 23: return cb * cs;
  }
  return cs;
}

// Source composited onto backdrop under COLR mode `mode`: premultiplied r, g,
// b and alpha.
Colour composite(int mode, const Colour& s, const Colour& b) {
  // The Porter-Duff modes: fa and fb are the shares of source and backdrop that survive. In mode 3
  // with alphas 0.75 and 0.6, fb is 0.25, so the alpha is 0.75 + 0.6 * 0.25 = 0.9.
  if (mode <= 12) {
    double fa = 0, fb = 0;
    switch (mode) {
      case 0: break;
      case 1: fa = 1; break;
      case 2: fb = 1; break;
      case 3: fa = 1, fb = 1 - s.a; break;
      case 4: fa = 1 - b.a, fb = 1; break;
      case 5: fa = b.a; break;
      case 6: fb = s.a; break;
      case 7: fa = 1 - b.a; break;
      case 8: fb = 1 - s.a; break;
      case 9: fa = b.a, fb = 1 - s.a; break;
      case 10: fa = 1 - b.a, fb = s.a; break;
      case 11: fa = 1 - b.a, fb = 1 - s.a; break;
      case 12: fa = 1, fb = 1; break;
    }
    // The cap matters for mode 12, where plain addition can pass 1: alphas 0.75 and 0.6 add up to
    // 1.35.
    auto c = [&](double cs, double cb) { return std::min(1.0, s.a * fa * cs + b.a * fb * cb); };
    return {c(s.r, b.r), c(s.g, b.g), c(s.b, b.b), std::min(1.0, s.a * fa + b.a * fb)};
  }
  double br = s.r, bg = s.g, bb = s.b;  // B(Cb, Cs)
  if (mode <= 23) {
    br = separable(mode, b.r, s.r), bg = separable(mode, b.g, s.g), bb = separable(mode, b.b, s.b);
  } else if (mode == 24) {  // hue
    br = s.r, bg = s.g, bb = s.b;
    // Saturation is set before luminosity, since changing the saturation moves the luminosity as
    // well.
    set_sat(br, bg, bb, sat(b.r, b.g, b.b));
    set_lum(br, bg, bb, lum(b.r, b.g, b.b));
  } else if (mode == 25) {  // saturation
    br = b.r, bg = b.g, bb = b.b;
    set_sat(br, bg, bb, sat(s.r, s.g, s.b));
    set_lum(br, bg, bb, lum(b.r, b.g, b.b));
  } else if (mode == 26) {  // colour
    br = s.r, bg = s.g, bb = s.b;
    set_lum(br, bg, bb, lum(b.r, b.g, b.b));
  } else {  // luminosity
    br = b.r, bg = b.g, bb = b.b;
    set_lum(br, bg, bb, lum(s.r, s.g, s.b));
  }
  auto c = [&](double cs, double cb, double blended) {
    // Sums the area covered by the source alone, by the backdrop alone and by both; only the last
    // is blended. Multiplying red 0.9 at alpha 0.75 onto 0.2 at 0.6 gives 0.27 + 0.03 + 0.081 =
    // 0.381. With either alpha at 0 the other colour comes through unblended.
    return s.a * (1 - b.a) * cs + b.a * (1 - s.a) * cb + s.a * b.a * blended;
  };
  return {c(s.r, b.r, br), c(s.g, b.g, bg), c(s.b, b.b, bb), s.a + b.a * (1 - s.a)};
}

// Glyph 3 + mode holds the drawing for that mode, and three points in it show the backdrop alone,
// the overlap and the source alone.
TEST(ColrPainterTest, EveryCompositeModeFollowsTheW3cFormulas) {
  std::vector<uint8_t> bytes = fixture("colr-composite.ttf");
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  // The palette as stored (8 bits per channel).
  auto quantised = [](double r, double g, double b, double a) {
    // Rounds as the font's palette does, so that this error is not charged to the painter: alpha
    // 0.75 is 191.25 of 255, stored as 191, or about 0.749.
    auto q = [](double v) { return std::round(v * 255) / 255; };
    return Colour{q(r), q(g), q(b), q(a)};
  };
  const Colour source = quantised(0.9, 0.3, 0.5, 0.75);
  const Colour backdrop = quantised(0.2, 0.6, 0.8, 0.6);
  const Colour none{0, 0, 0, 0};
  struct Region {
    const char* name;
    float fx;
    Colour s, b;
  };
  const Region regions[] = {{"backdrop only", 200, none, backdrop},
                            {"both", 500, source, backdrop},
                            {"source only", 800, source, none}};
  for (int mode = 0; mode < 28; ++mode) {
    Drawn drawn = draw(*face, static_cast<uint16_t>(3 + mode));
    ASSERT_TRUE(drawn.painted) << "mode " << mode;
    for (const Region& region : regions) {
      Colour want = composite(mode, region.s, region.b);
      // Cairo requires a flush before the pixel memory is read directly.
      cairo_surface_flush(drawn.image.get());
      int px = static_cast<int>(kOriginX + region.fx * kScale);
      int py = static_cast<int>(kOriginY - 400 * kScale);
      // Read raw, not through sample(), because the wanted values are premultiplied while sample()
      // is compared with straight colours elsewhere. The 32-bit word has alpha in its top byte,
      // then red, green and blue.
      uint32_t pixel;
      std::memcpy(&pixel,
                  cairo_image_surface_get_data(drawn.image.get()) +
                      py * cairo_image_surface_get_stride(drawn.image.get()) + 4 * px,
                  4);
      int got[4] = {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
                    static_cast<int>(pixel & 0xFF), static_cast<int>(pixel >> 24)};
      int expected[4] = {static_cast<int>(std::lround(want.r * 255)),
                         static_cast<int>(std::lround(want.g * 255)),
                         static_cast<int>(std::lround(want.b * 255)),
                         static_cast<int>(std::lround(want.a * 255))};
      for (int ch = 0; ch < 4; ++ch) {
        EXPECT_NEAR(got[ch], expected[ch], 2)
            << "mode " << mode << ", " << region.name << ", channel " << "rgba"[ch];
      }
    }
  }
}

TEST(ColrPainterTest, PaintKinds) {
  std::vector<uint8_t> bytes = fixture("colr-paints.ttf");
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  const Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};
  const Rgba kClear{0, 0, 0, 0};
  struct Probe {
    float fx, fy;
    Rgba want;
    // Probes on a gradient widen this, as the colour there changes with the exact pixel position.
    int tolerance = 2;
  };
  struct Case {
    const char* name;
    uint16_t glyph;
    std::vector<Probe> probes;
  };
  // Gradient probes follow from the position along the ramp. The sweep runs from red at 0 degrees
  // to blue at 180, so (900, 900), seen from the centre (500, 500) at 45 degrees, is a quarter of
  // the way: red 191, blue 64.
  const Case cases[] = {
      {"solid", 3, {{500, 500, kRed}, {1300, 500, kClear}}},
      {"linear", 4, {{5, 500, kRed, 4}, {995, 500, kBlue, 4}, {500, 900, {128, 0, 127, 255}, 6},
                     {1150, 100, kBlue}, {-150, 100, kRed}}},
      {"radial", 5, {{505, 505, kRed, 6}, {1100, 500, kBlue}, {750, 500, {128, 0, 127, 255}, 10}}},
      {"sweep", 6, {{900, 505, kRed, 6}, {505, 900, {128, 0, 127, 255}, 8},
                    {900, 900, {191, 0, 64, 255}, 8}, {100, 505, kBlue, 6}, {500, 100, kBlue}}},
      {"translate", 7, {{750, 750, kRed}, {250, 250, kClear}}},
      {"scale", 8, {{700, 700, kRed}, {800, 800, kClear}}},
      {"rotate", 9, {{750, 250, kRed}, {250, 250, kClear}, {750, 750, kClear}}},
      {"skew", 10, {{-250, 400, kRed}, {300, 400, kClear}, {300, 100, kRed}}},
      {"transform", 11, {{750, 900, kRed}, {250, 500, kClear}}},
      {"clip box", 12, {{250, 250, kRed}, {750, 750, kClear}, {250, 750, kClear}}},
      {"layers", 13, {{250, 250, kGreen}, {750, 750, kBlue}}},
      {"foreground", 14, {{500, 500, {0x99, 0x66, 0x33, 255}}}},
      {"one stop", 18, {{500, 500, {255, 255, 0, 128}}}},
      {"colr glyph", 19, {{250, 250, kGreen}, {750, 750, kBlue}}},
  };
  for (const Case& c : cases) {
    // This text colour matters to the "foreground" case: with red in the lowest byte, 0xFF336699
    // must come out as (0x99, 0x66, 0x33).
    Drawn drawn = draw(*face, c.glyph, 0xFF336699);
    ASSERT_TRUE(drawn.painted) << c.name;
    for (const Probe& p : c.probes) {
      Rgba got = sample(drawn.image.get(), p.fx, p.fy);
      // Where no ink is wanted only alpha counts, because a fully transparent pixel has no
      // meaningful colour.
      bool near = std::abs(got.a - p.want.a) <= p.tolerance &&
                  (p.want.a == 0 || (std::abs(got.r - p.want.r) <= p.tolerance &&
                                     std::abs(got.g - p.want.g) <= p.tolerance &&
                                     std::abs(got.b - p.want.b) <= p.tolerance));
      EXPECT_TRUE(near) << c.name << " at (" << p.fx << ", " << p.fy << "): got "
                        << describe(got) << ", want " << describe(p.want);
    }
  }
}

// A refused glyph must report failure and leave the image untouched, or the fallback outline would
// be drawn over a partial painting.
TEST(ColrPainterTest, BrokenGraphsFallBackToTheOutline) {
  std::vector<uint8_t> bytes = fixture("colr-paints.ttf");
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  struct Case {
    const char* name;
    uint16_t glyph;
  };
  for (Case c : {Case{"cycle", 15}, Case{"exponential fan-out", 16}, Case{"variable paint", 17},
                 Case{"not in the table", 1}}) {
    Drawn drawn = draw(*face, c.glyph);
    EXPECT_FALSE(drawn.painted) << c.name;
    EXPECT_EQ(sample(drawn.image.get(), 500, 500).a, 0) << c.name << " left ink";
    // The one-glyph drawer then fills the glyph's own outline (0..100 square).
    CairoSurfacePtr image = make_image_surface(160, 160);
    GlyphDrawing how = draw_glyph(*face, image.get(), c.glyph, kOriginX, kOriginY, 100, 0xFF0000FF);
    EXPECT_EQ(how, GlyphDrawing::kOutline) << c.name;
    // The probe is pixel (35, 125), inside the small square.
    EXPECT_EQ(sample(image.get(), 50, 50).r, 255) << c.name;
  }
}

// Counts the operations of a walk.
struct CountingSink final : ColrSink {
  // Pushes, paints and outlines count as operations, but pops do not. depth returns to 0 only if
  // each push had its pop, and deepest keeps the highest nesting seen.
  int operations = 0, depth = 0, deepest = 0;
  void outline_glyph(uint16_t) override { ++operations; }
  void paint(const ColrBrush&) override { ++operations; }
  void push_clip() override { enter(); }
  void push_clip_box(float, float, float, float) override { enter(); }
  void pop_clip() override { --depth; }
  void push_layer(uint8_t) override { enter(); }
  void pop_layer() override { --depth; }
  void push_transform(const ColrAffine&) override { enter(); }
  void pop_transform() override { --depth; }
  void enter() {
    ++operations;
    deepest = std::max(deepest, ++depth);
  }
};

// Walks the table without drawing. The limits are checked as upper bounds, so a walker that stops
// earlier still passes; the sound glyph at the end shows that a finished walk closes all it
// opened.
TEST(ColrWalkTest, CyclesAndFanOutStopWithinTheirLimits) {
  std::vector<uint8_t> bytes = fixture("colr-paints.ttf");
  Result<SfntFace> sfnt = SfntFace::open(bytes, 0);
  ASSERT_TRUE(sfnt);
  ColrPaintTable colr(*sfnt->table(make_tag("COLR")));
  CpalPalette palette(*sfnt->table(make_tag("CPAL")));
  CountingSink cycle;
  EXPECT_FALSE(colr.paint_glyph(15, palette, {}, cycle));
  EXPECT_LE(cycle.operations, 200);
  CountingSink fan;
  EXPECT_FALSE(colr.paint_glyph(16, palette, {}, fan));
  EXPECT_LE(fan.operations, 3 * 4096);
  EXPECT_LE(fan.deepest, 66);
  CountingSink layers;
  EXPECT_TRUE(colr.paint_glyph(13, palette, {}, layers));
  EXPECT_EQ(layers.depth, 0);  // balanced
}

// Feeds the painter one brush whose start angle lies beyond its end angle. The angles are expected
// to swap while the stops stay in order, so red sits at 45 degrees and blue at 90.
TEST(ColrPainterTest, SweepAnglesAreOrderedAndScaledToDegrees) {
  std::vector<uint8_t> bytes = fixture("colr-paints.ttf");
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  cairo_matrix_t base;
  // The same mapping as in draw(), with a negative y scale, so sample() finds the right pixels.
  cairo_matrix_init(&base, kScale, 0, 0, -kScale, kOriginX, kOriginY);
  ColrPainter painter(*face, 160, 160, base);
  ASSERT_TRUE(painter.ready());
  ColrBrush brush;
  brush.kind = ColrBrush::Kind::kSweep;
  brush.x0 = 500, brush.y0 = 500;
  brush.start_angle = 0.5f;  // 90 degrees
  brush.end_angle = 0.25f;   // 45 degrees
  brush.stops = {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}};
  // The box comfortably holds the probed circle, which spans 50 to 950 on both axes.
  painter.colr_push_clip_box(-200, -200, 1200, 1200);
  painter.colr_paint(brush);
  painter.colr_pop_clip();
  // Angles run counter-clockwise from the x axis, as y points up in font space.
  auto at_angle = [&](double degrees) {
    double r = degrees * M_PI / 180;
    return sample(painter.base_layer(), static_cast<float>(500 + 450 * std::cos(r)),
                  static_cast<float>(500 + 450 * std::sin(r)));
  };
  // Outside the ramp the nearest end colour continues: 30 degrees is still red, 100 and 200 are
  // blue. 67.5 is midway between 45 and 90, hence the even mix below.
  EXPECT_EQ(at_angle(30).r, 255);
  EXPECT_EQ(at_angle(100).b, 255);
  EXPECT_EQ(at_angle(200).b, 255);
  Rgba middle = at_angle(67.5);
  EXPECT_NEAR(middle.r, 128, 12);
  EXPECT_NEAR(middle.b, 128, 12);
}

// No stops give neither a solid colour nor a gradient, and a single stop gives a solid colour that
// keeps its byte values.
TEST(ColrPainterTest, GradientStops) {
  SortedStops none = sort_gradient_stops({});
  EXPECT_FALSE(none.solid);
  EXPECT_TRUE(none.stops.empty());
  SortedStops one = sort_gradient_stops({{0.7f, {1, 2, 3, 4}}});
  ASSERT_TRUE(one.solid);
  EXPECT_EQ(one.solid->b, 3);
  // Offsets outside 0..1 are clamped: 1.5 ends up last as 1, and -1 becomes 0. The sorted stops
  // hold channels as 0..1, so red 255 reads 1.0.
  SortedStops many = sort_gradient_stops({{1.5f, {255, 0, 0, 255}},
                                          {NAN, {0, 255, 0, 255}},
                                          {-1, {0, 0, 255, 255}},
                                          {0.5f, {0, 0, 0, 255}}});
  ASSERT_EQ(many.stops.size(), 4u);
  // NaN sorts where the stable sort leaves it, then becomes 0.
  std::vector<double> offsets;
  for (const GradientStop& s : many.stops) offsets.push_back(s.offset);
  for (double o : offsets) EXPECT_TRUE(o >= 0 && o <= 1);
  EXPECT_EQ(many.stops.back().offset, 1.0);
  EXPECT_EQ(many.stops.back().r, 1.0);
}

TEST(ColrPainterTest, VersionZeroLayersAndTheForegroundColour) {
  std::vector<uint8_t> bytes = fixture("colr-layers.ttf");
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  Drawn layered = draw(*face, 3);
  ASSERT_TRUE(layered.painted);
  EXPECT_EQ(sample(layered.image.get(), 250, 250).g, 255);
  EXPECT_EQ(sample(layered.image.get(), 750, 750).b, 255);
  Drawn foreground = draw(*face, 4, 0x80FF0000);  // blue at half alpha
  ASSERT_TRUE(foreground.painted);
  // The sample is straight colour, so blue stays 255 and only alpha shows the half coverage, 0x80
  // = 128.
  Rgba text = sample(foreground.image.get(), 750, 750);
  EXPECT_EQ(text.b, 255);
  EXPECT_NEAR(text.a, 128, 1);
}

// Has no expectations on the drawings: surviving all the rounds is the test, whatever each damaged
// glyph paints.
TEST(ColrPainterTest, DamagedTablesNeverCrash) {
  std::vector<uint8_t> good = fixture("colr-paints.ttf");
  Result<SfntFace> sfnt = SfntFace::open(good, 0);
  ASSERT_TRUE(sfnt);
  const uint8_t* colr_start = sfnt->table(make_tag("COLR"))->data();
  // The table points into the font's own bytes, so this difference is its offset in the file and
  // holds for each copy made below.
  size_t colr_offset = static_cast<size_t>(colr_start - good.data());
  size_t colr_size = sfnt->table(make_tag("COLR"))->size();
  // A fixed seed makes the damage the same on every run, so a failing round can be repeated. The
  // unsigned arithmetic wraps around by definition.
  uint32_t seed = 1;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    // Each round starts from the sound font, so damage does not pile up and a round has at most
    // four flipped bits.
    std::vector<uint8_t> bytes = good;
    for (int flips = 0; flips < 4; ++flips) {
      bytes[colr_offset + next() % colr_size] ^= static_cast<uint8_t>(1u << (next() % 8));
    }
    std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
    // Refusing to open the damaged font is an acceptable outcome too.
    if (!face) continue;
    for (uint16_t glyph = 0; glyph < 24; ++glyph) draw(*face, glyph);
  }
}

}  // namespace
}  // namespace glyphbase
