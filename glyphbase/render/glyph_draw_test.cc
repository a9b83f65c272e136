#include "glyphbase/render/glyph_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "glyphbase/render/png_writer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_check.h"

namespace glyphbase {
namespace {

constexpr const char* kNotoColorEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// The box of pixels with alpha above 8: x0, y0, x1, y1 (exclusive); all 0
// without ink.
struct Ink {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Ink ink_of(cairo_surface_t* image) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  Ink ink{w, h, 0, 0};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (pixel_at(image, x, y).a > 8) {
        ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
        ink.x1 = std::max(ink.x1, x + 1), ink.y1 = std::max(ink.y1, y + 1);
      }
    }
  }
  return ink.x1 == 0 ? Ink{} : ink;
}

TEST(BitmapGlyphTest, SbixStrikesArePlacedAndScaledAndOnlyPngIsDrawn) {
  std::vector<uint8_t> bytes = read_file_bytes(std::string(VT_FIXTURE_DIR) + "/colour/sbix-test.ttf");
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  ASSERT_TRUE(face->has_bitmap_tables());
  struct Case {
    const char* name;
    uint16_t glyph;
    float size;
    bool drawn;
    Ink ink;  // expected ink box when drawn
    int blue;
  };
  // Origin (10, 60). Strikes of 20 (red) and 40 (blue) ppem, squares of ppem
  // pixels whose bottom lies 4 strike pixels below the baseline.
  const Case cases[] = {
      {"exact strike", 1, 40, true, {10, 24, 50, 64}, 255},
      {"larger strike scaled down", 1, 30, true, {10, 33, 40, 63}, 255},
      {"largest strike scaled up", 1, 60, true, {10, 6, 70, 66}, 255},
      {"smaller request takes the 20 strike", 1, 20, true, {10, 44, 30, 64}, 0},
      {"dupe", 2, 40, true, {10, 24, 50, 64}, 255},
      {"jpeg is not drawn", 3, 40, false, {}, 0},
      {"declared 100000 px: refused", 4, 40, false, {}, 0},
      {"truncated png", 5, 40, false, {}, 0},
      {"size not a number", 1, NAN, false, {}, 0},
  };
  for (const Case& c : cases) {
    CairoSurfacePtr image = make_image_surface(100, 100);
    bool drawn = draw_bitmap_glyph(*face, image.get(), c.glyph, 10, 60, c.size);
    EXPECT_EQ(drawn, c.drawn) << c.name;
    Ink ink = ink_of(image.get());
    EXPECT_NEAR(ink.x0, c.ink.x0, 1) << c.name;
    EXPECT_NEAR(ink.y0, c.ink.y0, 1) << c.name;
    EXPECT_NEAR(ink.x1, c.ink.x1, 1) << c.name;
    EXPECT_NEAR(ink.y1, c.ink.y1, 1) << c.name;
    if (drawn) {
      Rgba middle = pixel_at(image.get(), (c.ink.x0 + c.ink.x1) / 2, (c.ink.y0 + c.ink.y1) / 2);
      EXPECT_EQ(middle.b, c.blue) << c.name;
    }
  }
  // A glyph without a PNG falls back to its outline (a 100-unit square).
  CairoSurfacePtr image = make_image_surface(100, 100);
  EXPECT_EQ(draw_glyph(*face, image.get(), 3, 10, 60, 40, 0xFF000000), GlyphDrawing::kOutline);
}

TEST(BitmapGlyphTest, DebianColourEmojiAtSize40) {
  std::vector<uint8_t> bytes = read_file_bytes(kNotoColorEmoji);
  ASSERT_FALSE(bytes.empty()) << kNotoColorEmoji << " (fonts-noto-color-emoji, scripts/install-deps)";
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  uint16_t grin = face->sfnt().glyph_index(U'\U0001F600');
  ASSERT_NE(grin, 0);
  std::optional<RasterImage> raster = face->strikes().find(grin, 40);
  ASSERT_TRUE(raster);
  EXPECT_EQ(raster->format, RasterFormat::kPng);
  ASSERT_GT(raster->pixels_per_em, 0);
  CairoSurfacePtr image = make_image_surface(80, 60);
  EXPECT_EQ(draw_glyph(*face, image.get(), grin, 10, 45, 40, 0xFF000000), GlyphDrawing::kBitmap);
  Ink ink = ink_of(image.get());
  // The strike image (the font's only strike, 109 ppem in Debian 12) scaled
  // by 40 / ppem and placed by its offsets; the ink (the face, inside the
  // image's transparent margin) lies within it and fills most of it.
  double s = 40.0 / raster->pixels_per_em;
  double left = 10 + raster->x * s, right = left + raster->width * s;
  double top = 45 - (raster->y + static_cast<double>(raster->height)) * s;
  double bottom = top + raster->height * s;
  EXPECT_GE(ink.x0, left - 1);
  EXPECT_LE(ink.x1, right + 1);
  EXPECT_GE(ink.y0, top - 1);
  EXPECT_LE(ink.y1, bottom + 1);
  EXPECT_GT(ink.x1 - ink.x0, 0.8 * (right - left));
  EXPECT_GT(ink.y1 - ink.y0, 0.8 * (bottom - top));
  // The emoji's own colours: the yellow face.
  Rgba centre = pixel_at(image.get(), (ink.x0 + ink.x1) / 2, ink.y0 + 6);
  EXPECT_GT(centre.r, 200);
  EXPECT_GT(centre.g, 150);
  EXPECT_LT(centre.b, 100);
  Result<std::vector<uint8_t>> png = encode_png(image.get());
  ASSERT_TRUE(png);
  std::optional<DecodedPng> decoded = decode_png_for_test(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->color_type, 6);
  EXPECT_TRUE(decoded->inked(ink.x0, ink.y0, ink.x1, ink.y1));
}

TEST(BitmapGlyphTest, DamagedStrikesNeverCrashAndGoodStrikesStillDraw) {
  const std::string path = std::string(VT_FIXTURE_DIR) + "/colour/sbix-test.ttf";
  std::vector<uint8_t> good = read_file_bytes(path);
  ASSERT_FALSE(good.empty()) << path;
  // Glyph 1 undamaged: the blue 40 ppem strike.
  Ink expected;
  {
    std::optional<GlyphFace> face = GlyphFace::open(good, 0);
    ASSERT_TRUE(face);
    CairoSurfacePtr image = make_image_surface(64, 64);
    ASSERT_EQ(draw_glyph(*face, image.get(), 1, 8, 48, 40, 0xFF000000), GlyphDrawing::kBitmap);
    expected = ink_of(image.get());
    ASSERT_GT(expected.x1, expected.x0);
  }
  // Three bit flips a round. Most rounds leave the face readable and glyph
  // 1's strike whole: those must still draw it as before, so a renderer that
  // refuses every damaged file, or draws nothing, fails here.
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  int opened = 0, same_strike = 0;
  constexpr int kRounds = 400;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<uint8_t> bytes = good;
    for (int flips = 0; flips < 3; ++flips) {
      bytes[next() % bytes.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
    }
    std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
    if (!face) continue;
    ++opened;
    CairoSurfacePtr image = make_image_surface(64, 64);
    for (uint16_t glyph = 0; glyph < 8; ++glyph) {
      draw_glyph(*face, image.get(), glyph, 8, 48, static_cast<float>(next() % 80), 0xFF000000);
    }
    CairoSurfacePtr one = make_image_surface(64, 64);
    if (draw_glyph(*face, one.get(), 1, 8, 48, 40, 0xFF000000) == GlyphDrawing::kBitmap) {
      Ink ink = ink_of(one.get());
      same_strike += ink.x0 == expected.x0 && ink.y0 == expected.y0 && ink.x1 == expected.x1 &&
                     ink.y1 == expected.y1 && pixel_at(one.get(), (ink.x0 + ink.x1) / 2, (ink.y0 + ink.y1) / 2).b == 255;
    }
  }
  std::printf("%d of %d damaged faces opened; %d drew glyph 1's strike as before\n", opened, kRounds, same_strike);
  EXPECT_GE(opened, kRounds / 2);
  EXPECT_GE(same_strike, kRounds / 4);
}

}  // namespace
}  // namespace glyphbase

namespace glyphbase {
namespace {

TEST(GlyphDrawTest, BorrowedFaceDrawsLikeItsOwner) {
  std::vector<uint8_t> bytes = read_file_bytes(std::string(VT_FIXTURE_DIR) + "/fonts/vellum-test.ttf");
  std::optional<GlyphFace> owner = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(owner);
  GlyphFace borrowed = GlyphFace::borrow(owner->sfnt(), owner->ft());
  CairoSurfacePtr a = make_image_surface(64, 64), b = make_image_surface(64, 64);
  // "A", 40 pixels per em, outlines collected and filled once.
  for (auto [face, image] : {std::pair{&*owner, a.get()}, std::pair{&borrowed, b.get()}}) {
    OutlineMask outlines(64, 64);
    EXPECT_EQ(draw_glyph(*face, image, 2, 8, 48, 40, 0xFF0000FF, &outlines),
              GlyphDrawing::kOutline);
    outlines.fill(image, 0xFF0000FF);
  }
  Ink ink = ink_of(a.get());
  // Stems at 50..450 units: x 10..26 pixels; height 700 units: 28 pixels.
  EXPECT_EQ(ink.x0, 10);
  EXPECT_EQ(ink.x1, 26);
  EXPECT_EQ(ink.y1 - ink.y0, 28);
  Rgba stem = pixel_at(a.get(), 11, 40);
  EXPECT_EQ(stem.r, 255);
  EXPECT_EQ(stem.a, 255);
  Ink other = ink_of(b.get());
  EXPECT_EQ(ink.x0, other.x0);
  EXPECT_EQ(ink.y0, other.y0);
  EXPECT_EQ(ink.x1, other.x1);
  EXPECT_EQ(ink.y1, other.y1);
}

}  // namespace
}  // namespace glyphbase
