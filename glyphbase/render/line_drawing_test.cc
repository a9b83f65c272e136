#include "glyphbase/render/line_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "glyphbase/render/glyph_draw.h"
#include "glyphbase/render/png_reader.h"
#include "tests/support/png_check.h"
#include "tests/support/shaping_fonts.h"

namespace glyphbase {
namespace {

constexpr const char* kNotoColorEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

OpenedFace colour_fixture(const std::string& name) {
  OpenedFace opened = open_face_file(std::string(VT_FIXTURE_DIR) + "/colour/" + name);
  EXPECT_TRUE(opened.face) << name;
  return opened;
}

LineParams params_at(float size, uint32_t width, uint32_t color = kBlack) {
  LineParams params;
  params.size = size;
  params.width = width;
  params.padding = 6;
  params.color = color;
  return params;
}

// `count` records of glyph `glyph` with the given advance (font units).
std::vector<ShapedGlyph> repeated(uint16_t glyph, int count, int32_t advance) {
  ShapedGlyph g;
  g.glyph = glyph;
  g.x_advance = advance;
  return std::vector<ShapedGlyph>(static_cast<size_t>(count), g);
}

ShapedGlyph record(uint16_t glyph, int32_t advance, int32_t y_offset = 0, bool is_space = false) {
  ShapedGlyph g;
  g.glyph = glyph;
  g.x_advance = advance;
  g.y_offset = y_offset;
  g.is_space = is_space;
  return g;
}

// The image of a drawing that must succeed (null, failing the test, when it
// did not); usable wherever a cairo_surface_t* is.
struct Drawn {
  CairoSurfacePtr image;
  operator cairo_surface_t*() const { return image.get(); }
  explicit operator bool() const { return image != nullptr; }
};
Drawn image_of(RenderResult<CairoSurfacePtr> result) {
  CairoSurfacePtr* image = std::get_if<CairoSurfacePtr>(&result);
  EXPECT_TRUE(image && *image) << "the line was not drawn";
  return Drawn{image ? std::move(*image) : nullptr};
}

int width_of(cairo_surface_t* image) { return cairo_image_surface_get_width(image); }
int height_of(cairo_surface_t* image) { return cairo_image_surface_get_height(image); }

// The shaping fixtures have 1000 units per em, ascender 800, descender -200;
// capitals are solid 60..440 x 0..700 with advance 500, the space 250, the
// full stop 200..300 x 0..300.
TEST(LineDrawingTest, ImageSizeFollowsRunWidthMetricsAndWidth) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  const uint16_t h = latin->glyph_index('H');
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<ShapedGlyph> glyphs;
    float size;
    uint32_t width;
    int expect_width;   // 0: Empty
    int expect_height;
  };
  const Case cases[] = {
      // 2 x ceil(0.05 x 40) wide; 12 + max(32, ceil(32) + ceil(8)) high.
      {"empty list at 40", {}, 40, 1000, 4, 52},
      // L = 2.4, R = 20: ceil(4 + 20 - 2.4).
      {"one capital at 40", {record(h, 500)}, 40, 1000, 22, 52},
      // pad 1, L = 0.6, R = 5: ceil(2 + 5 - 0.6); 12 + 8 + 2.
      {"one capital at 10", {record(h, 500)}, 10, 1000, 7, 22},
      // Ink 12 px below the baseline: bottom 12 beats the descent of 8.
      {"ink below the descender", {record(h, 500, -300)}, 40, 1000, 22, 12 + 32 + 12},
      // Ink 44 px above the baseline: top 44 beats the ascent of 32.
      {"ink above the ascender", {record(h, 500, 400)}, 40, 1000, 22, 12 + 44 + 8},
      {"capped at the width", repeated(h, 10, 500), 40, 30, 30, 52},
      {"width 0 counts as 1", repeated(h, 3, 500), 40, 0, 1, 52},
      {"size not a number", repeated(h, 3, 500), nan, 1000, 1, 12},
      // 45 capitals of 200 px: a line of 9,000 px asked for in full.
      {"wider than 8,000 px", repeated(h, 45, 500), 400, 9000, 0, 0},
      // A crafted offset asks for 800,000 rows: refused, nothing allocated.
      {"taller than 8,000 px", {record(h, 500, 2000000)}, 400, 1000, 0, 0},
  };
  for (const Case& c : cases) {
    LineParams params = params_at(c.size, c.width);
    LineLayout layout = layout_line(*latin, c.glyphs, params, 0);
    RenderResult<CairoSurfacePtr> drawn = draw_line(*latin, c.glyphs, params, 0);
    if (c.expect_width == 0) {
      EXPECT_FALSE(layout.fits()) << c.name;
      ASSERT_TRUE(std::holds_alternative<RenderError>(drawn)) << c.name;
      EXPECT_TRUE(std::get<RenderError>(drawn).is_empty()) << c.name;
      continue;
    }
    Drawn image = image_of(std::move(drawn));
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(width_of(image), c.expect_width) << c.name;
    EXPECT_EQ(height_of(image), c.expect_height) << c.name;
    EXPECT_EQ(layout.width, static_cast<uint64_t>(c.expect_width)) << c.name;
    EXPECT_EQ(layout.height, static_cast<uint64_t>(c.expect_height)) << c.name;
    if (!(c.size > 0)) EXPECT_TRUE(ink_extent(image, 0).empty()) << c.name;
  }
}

TEST(LineDrawingTest, RunWidthCountsInkAndPenButNotSpaces) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  const uint16_t h = latin->glyph_index('H'), dot = latin->glyph_index('.');
  const uint16_t space = latin->glyph_index(' ');
  struct Case {
    const char* name;
    std::vector<ShapedGlyph> glyphs;
    float expect;
  };
  const Case cases[] = {
      {"nothing", {}, 4},
      {"a capital: L 2.4, R 20", {record(h, 500)}, 22},
      {"a space has no ink: R is the pen", {record(space, 250, 0, true)}, 14},
      // The full stop's ink starts 8 px in; the pen ends at 30.
      {"space then full stop", {record(space, 250, 0, true), record(dot, 500)}, 4 + 30 - 18},
      // A zero advance leaves R at the ink's right edge.
      {"ink beyond the pen", {record(h, 0)}, std::ceil(4 + 17.6f - 2.4f)},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(run_width(*latin, c.glyphs, 40), c.expect) << c.name;
  }
  EXPECT_TRUE(std::isnan(run_width(*latin, {}, std::numeric_limits<float>::quiet_NaN())));
}

// The alpha across the cut edge of a solid line: opaque up to the fade, then
// falling linearly to 0 at the right edge over min(96, max(24, 1.2 x size)).
TEST(LineDrawingTest, CutLineFadesOutOverItsLastPixels) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  const uint16_t h = latin->glyph_index('H');
  struct Case {
    float size;
    int fade;
  };
  for (const Case& c : {Case{10, 24}, Case{40, 48}, Case{100, 96}}) {
    // Advance 380 units: the capitals' bodies touch, so the line is solid ink,
    // about 900 px of it.
    int count = static_cast<int>(std::ceil(900 / (0.38f * c.size)));
    std::vector<ShapedGlyph> glyphs = repeated(h, count, 380);
    LineParams params = params_at(c.size, 400);
    LineLayout layout = layout_line(*latin, glyphs, params, 0);
    ASSERT_TRUE(layout.cut()) << c.size;
    Drawn image = image_of(draw_line(*latin, glyphs, params, 0));
    ASSERT_TRUE(image);
    ASSERT_EQ(width_of(image), 400) << c.size;
    int row = static_cast<int>(layout.baseline - 0.35f * c.size);  // mid-height of the capitals
    int start = 400 - c.fade;
    EXPECT_EQ(pixel_at(image, start - 1, row).a, 255) << c.size;
    EXPECT_NEAR(pixel_at(image, start + c.fade / 2, row).a, 128, 8) << c.size;
    EXPECT_LE(pixel_at(image, 399, row).a, 255 / c.fade + 3) << c.size;
    for (int x = start; x < 399; ++x) {
      float expected = 255.0f * (1 - (x + 0.5f - start) / c.fade);
      EXPECT_NEAR(pixel_at(image, x, row).a, expected, 4) << c.size << " x " << x;
    }
  }
}

TEST(LineDrawingTest, LineThatEndsExactlyAtTheEdgeIsNotFaded) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  std::vector<ShapedGlyph> glyphs = repeated(latin->glyph_index('H'), 5, 380);
  uint64_t full = layout_line(*latin, glyphs, params_at(40, 8000), 0).content_width;
  // The ink ends pad (2) pixels before the run's end.
  int last_ink = static_cast<int>(full) - 3;
  Drawn fits = image_of(draw_line(*latin, glyphs, params_at(40, full), 0));
  ASSERT_TRUE(fits);
  EXPECT_EQ(width_of(fits), static_cast<int>(full));
  EXPECT_EQ(pixel_at(fits, last_ink, 30).a, 255);
  Drawn cut = image_of(draw_line(*latin, glyphs, params_at(40, full - 1), 0));
  ASSERT_TRUE(cut);
  EXPECT_LT(pixel_at(cut, last_ink, 30).a, 16);
}

TEST(LineDrawingTest, InkStartsAtThePadWhateverTheBearing) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  const uint16_t dot = latin->glyph_index('.'), space = latin->glyph_index(' ');
  struct Case {
    const char* name;
    std::vector<ShapedGlyph> glyphs;
    float size;
  };
  const Case cases[] = {
      {"full stop, bearing 200 units", {record(dot, 500)}, 40},
      {"after a leading space", {record(space, 250, 0, true), record(dot, 500)}, 40},
      {"at size 100", {record(dot, 500)}, 100},
  };
  for (const Case& c : cases) {
    Drawn image = image_of(draw_line(*latin, c.glyphs, params_at(c.size, 1000), 0));
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(ink_extent(image).x0, static_cast<int>(run_pad(c.size))) << c.name;
  }
}

// colr-paints.ttf: every colour glyph has an outline box of 0..100 units;
// "translate" (7) paints a red square at x 500..1000, "foreground" (14)
// paints the text colour over -200..1200.
TEST(LineDrawingTest, TrimRedrawsALineWhoseInkStartsFarFromTheEdge) {
  OpenedFace paints = colour_fixture("colr-paints.ttf");
  const uint16_t translate = 7, foreground = 14;
  struct Case {
    const char* name;
    std::vector<ShapedGlyph> glyphs;
    uint32_t color;
    int untrimmed_width;
    int trimmed_width;
  };
  const Case cases[] = {
      // The box says ink from 0 (pen at pad 2), the paint starts at 22: the
      // line is drawn again shifted by 20.
      {"ink 20 px right of the box", {record(translate, 1000)}, kBlack, 44, 24},
      // The text-coloured field has alpha 8: no ink for the trim, which finds
      // the red square at 2 + 40 + 20.
      {"faint ink does not count", {record(foreground, 1000), record(translate, 1000)}, 0x08000000, 84, 24},
      {"alpha 9 counts", {record(foreground, 1000), record(translate, 1000)}, 0x09000000, 84, 84},
  };
  for (const Case& c : cases) {
    LineParams params = params_at(40, 1000, c.color);
    Drawn untrimmed = image_of(draw_line(*paints, c.glyphs, params, 0));
    ASSERT_TRUE(untrimmed) << c.name;
    EXPECT_EQ(width_of(untrimmed), c.untrimmed_width) << c.name;
    Drawn trimmed = image_of(draw_line_trimmed(*paints, c.glyphs, params));
    ASSERT_TRUE(trimmed) << c.name;
    EXPECT_EQ(width_of(trimmed), c.trimmed_width) << c.name;
    EXPECT_EQ(height_of(trimmed), height_of(untrimmed)) << c.name;
    if (c.trimmed_width < c.untrimmed_width) {
      EXPECT_EQ(ink_extent(trimmed).x0, 2) << c.name;
      EXPECT_EQ(pixel_at(trimmed, 10, 10).r, 255) << c.name;  // the red square
    }
  }
}

TEST(LineDrawingTest, EachGlyphKindIsDrawnAndOutlinesLieOnTop) {
  OpenedFace paints = colour_fixture("colr-paints.ttf");
  OpenedFace sbix = colour_fixture("sbix-test.ttf");
  OpenedFace latin = shaping_fixture("latin.ttf");
  LineParams green = params_at(40, 1000, kGreen);

  // "full" has no COLR entry: its outline (-200..1200 x -200..1200) in the
  // text colour. "solid" paints red whatever the text colour.
  Drawn outline = image_of(draw_line(*paints, std::vector<ShapedGlyph>{record(1, 1000)}, green, 0));
  ASSERT_TRUE(outline);
  Rgba middle = pixel_at(outline, width_of(outline) / 2, height_of(outline) / 2);
  EXPECT_EQ(middle.g, 255);
  EXPECT_EQ(middle.r, 0);
  Drawn colr = image_of(draw_line(*paints, std::vector<ShapedGlyph>{record(3, 1000)}, green, 0));
  ASSERT_TRUE(colr);
  middle = pixel_at(colr, 20, 30);
  EXPECT_EQ(middle.r, 255);
  EXPECT_EQ(middle.g, 0);

  // sbix: the PNG of glyph 1 (blue at 40 ppem) and the JPEG glyph 3, drawn
  // from its outline square 0..100 units, at the same pen position: the
  // outline lies on top although it comes first.
  std::vector<ShapedGlyph> glyphs = {record(3, 0), record(1, 1000)};
  LineParams red = params_at(40, 1000, kRed);
  LineLayout layout = layout_line(*sbix, glyphs, red, 0);
  Drawn mixed = image_of(draw_line(*sbix, glyphs, red, 0));
  ASSERT_TRUE(mixed);
  int x = static_cast<int>(layout.x0) + 2, baseline = static_cast<int>(layout.baseline);
  Rgba over = pixel_at(mixed, x, baseline - 2);
  EXPECT_EQ(over.r, 255);
  EXPECT_EQ(over.b, 0);
  Rgba bitmap = pixel_at(mixed, x + 20, baseline - 20);
  EXPECT_EQ(bitmap.b, 255);
  EXPECT_EQ(bitmap.r, 0);

  // Glyph ids beyond the face draw nothing.
  Drawn none = image_of(draw_line(*latin, repeated(60000, 3, 500), params_at(40, 1000), 0));
  ASSERT_TRUE(none);
  EXPECT_TRUE(ink_extent(none, 0).empty());
}

TEST(LineDrawingTest, DebianColourEmojiStrikeScaledTo40) {
  OpenedFace emoji = open_face_file(kNotoColorEmoji);
  ASSERT_TRUE(emoji.face) << kNotoColorEmoji << " (fonts-noto-color-emoji, scripts/install-deps)";
  std::vector<ShapedGlyph> glyphs = shape_text(*emoji, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");  // U+1F600 twice
  ASSERT_EQ(glyphs.size(), 2u);
  GlyphFace drawing = GlyphFace::borrow(emoji->sfnt(), emoji->ft_face());
  std::optional<RasterImage> strike = drawing.strikes().find(glyphs[0].glyph, 40);
  ASSERT_TRUE(strike);
  ASSERT_EQ(strike->pixels_per_em, 109);

  Drawn image = image_of(draw_line(*emoji, glyphs, params_at(40, 1000), 0));
  ASSERT_TRUE(image);
  // No outline boxes: the height comes from the ascender and descender
  // (1900 and -500 of 2048 units): 12 + ceil(37.1) + ceil(9.8).
  EXPECT_EQ(height_of(image), 12 + 38 + 10);
  InkExtent ink = ink_extent(image);
  ASSERT_FALSE(ink.empty());
  // The strike image's own ink scaled by 40 / 109, twice, advanced by
  // 2550 / 2048 x 40 px.
  CairoSurfacePtr bitmap = decode_png(strike->data.span());
  ASSERT_TRUE(bitmap);
  InkExtent bitmap_ink = ink_extent(bitmap.get());
  float scale = 40.0f / 109.0f;
  float advance = 2550.0f / 2048.0f * 40.0f;
  EXPECT_NEAR(ink.x1 - ink.x0, advance + (bitmap_ink.x1 - bitmap_ink.x0) * scale, 2);
  EXPECT_NEAR(ink.y1 - ink.y0, (bitmap_ink.y1 - bitmap_ink.y0) * scale, 2);
  // A yellow face.
  Rgba face = pixel_at(image, ink.x0 + 10, (ink.y0 + ink.y1) / 2);
  EXPECT_GT(face.r, 200);
  EXPECT_GT(face.g, 150);
  EXPECT_LT(face.b, 120);
}

}  // namespace
}  // namespace glyphbase
