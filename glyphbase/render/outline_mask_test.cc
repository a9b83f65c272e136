/*
 * Draws one glyph of a test font through the mask at chosen scales and positions, then reads the
 * pixels back. The tests cover exact bounds and colour, the sum of overlapping coverage, and
 * placements that are not finite or lie far outside the target. Each works on fresh images and
 * masks, and ink_of reduces an image to the box of its visible pixels for comparison.
 */
#include "glyphbase/render/outline_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "glyphbase/render/glyph_draw.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_check.h"

namespace glyphbase {
namespace {

// vellum-test.ttf: 1000 units per em; glyph 2 ("A") has stems from 50 to 450
// units and is 700 units high.
constexpr uint16_t kGlyphA = 2;
// The lowest byte is red and the highest alpha, so this is opaque red.
constexpr uint32_t kRed = 0xFF0000FF;

std::vector<uint8_t> vellum_bytes() {
  return read_file_bytes(std::string(VT_FIXTURE_DIR) + "/fonts/vellum-test.ttf");
}

struct Ink {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
};
// The box starts inside out (minimum at the far corner, maximum at 0), so the first visible pixel
// sets all four sides. Alpha of 8 or less is ignored as too faint, and an image without ink gives
// an all-zero box.
Ink ink_of(cairo_surface_t* image) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  Ink ink{w, h, 0, 0, false};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (pixel_at(image, x, y).a > 8) {
        ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
        ink.x1 = std::max(ink.x1, x + 1), ink.y1 = std::max(ink.y1, y + 1);
        ink.any = true;
      }
    }
  }
  return ink.any ? ink : Ink{};
}

TEST(OutlineMaskTest, FillsTheOutlineInItsColourAndClears) {
  std::vector<uint8_t> bytes = vellum_bytes();
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  CairoSurfacePtr image = make_image_surface(64, 64);
  OutlineMask mask(64, 64);
  EXPECT_TRUE(mask.empty());
  // At 0.04 pixels per unit the stems' outer edges, 50 and 450 units, fall 2 and 18 pixels right
  // of x = 8, hence columns 10 to 26; the 700 units of height make 28 pixels above the baseline.
  // The edges meet pixel borders, so the bounds can be compared exactly.
  ASSERT_TRUE(mask.add_glyph(*face, kGlyphA, 0.04f, 8, 48));
  EXPECT_FALSE(mask.empty());
  mask.fill(image.get(), kRed);
  EXPECT_TRUE(mask.empty());
  Ink ink = ink_of(image.get());
  EXPECT_EQ(ink.x0, 10);
  EXPECT_EQ(ink.x1, 26);
  EXPECT_EQ(ink.y0, 48 - 28);
  EXPECT_EQ(ink.y1, 48);
  Rgba stem = pixel_at(image.get(), 11, 40);
  EXPECT_EQ(stem.r, 255);
  EXPECT_EQ(stem.g, 0);
  EXPECT_EQ(stem.a, 255);
  // A cleared mask fills nothing more: half-transparent blue would show.
  mask.fill(image.get(), 0x80FF0000);
  EXPECT_EQ(pixel_at(image.get(), 11, 40).b, 0);
}

// Coverage of several glyphs adds up and stops at full: an edge pixel
// covered twice is darker than once, never wrapped round to lighter.
TEST(OutlineMaskTest, CoverageAddsUpAndSaturates) {
  std::vector<uint8_t> bytes = vellum_bytes();
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  CairoSurfacePtr once = make_image_surface(64, 64), twice = make_image_surface(64, 64);
  for (auto [image, times] : {std::pair{once.get(), 1}, std::pair{twice.get(), 2}}) {
    OutlineMask mask(64, 64);
    // The fractional scale and origin put edges inside pixels, which gives the partial coverage
    // this test needs.
    for (int i = 0; i < times; ++i) ASSERT_TRUE(mask.add_glyph(*face, kGlyphA, 0.0413f, 8.3f, 48.6f));
    mask.fill(image, kRed);
  }
  int partial = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      int a1 = pixel_at(once.get(), x, y).a, a2 = pixel_at(twice.get(), x, y).a;
      ASSERT_GE(a2, a1) << x << "," << y;
      // Twice the single alpha, with one step of slack for rounding: 100 may become at most 201,
      // and 200 at most 255.
      ASSERT_LE(a2, std::min(255, 2 * a1 + 1)) << x << "," << y;
      if (a1 > 0 && a1 < 128) ++partial;
    }
  }
  EXPECT_GT(partial, 0);  // the case did test anti-aliased edges
}

TEST(OutlineMaskTest, HostilePlacementsDrawWhatFitsAndNeverCrash) {
  std::vector<uint8_t> bytes = vellum_bytes();
  std::optional<GlyphFace> face = GlyphFace::open(bytes, 0);
  ASSERT_TRUE(face);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    uint16_t glyph;
    float scale, x, y;
    // `added` is what add_glyph returns, `ink` whether coverage reached the mask. They differ for
    // a glyph that has an outline but lies outside the target: it is accepted and draws nothing.
    bool added;
    bool ink;
  };
  // In the mirrored case the negative scale flips both axes: the stems run from 40 - 2 = 38 back
  // to 40 - 18 = 22, and the glyph hangs from row 20 down to 48, still inside the image.
  const Case cases[] = {
      {"plain", kGlyphA, 0.04f, 8, 48, true, true},
      {"scale not a number", kGlyphA, nan, 8, 48, false, false},
      {"x infinite", kGlyphA, 0.04f, inf, 48, false, false},
      {"glyph beyond the face", 60000, 0.04f, 8, 48, false, false},
      {"far to the right", kGlyphA, 0.04f, 1e9f, 48, true, false},
      {"far above", kGlyphA, 0.04f, 8, -1e9f, true, false},
      {"far left, huge", kGlyphA, 1e6f, -1e9f, 48, true, false},
      // The left stem (50..130 units) 800,000 pixels wide over the target:
      // its corners are pulled in and it still covers the target.
      {"huge scale over the target", kGlyphA, 1e4f, 24 - 90e4f, 32 + 350e4f, true, true},
      {"mirrored", kGlyphA, -0.04f, 40, 20, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CairoSurfacePtr image = make_image_surface(48, 64);
    OutlineMask mask(48, 64);
    EXPECT_EQ(mask.add_glyph(*face, c.glyph, c.scale, c.x, c.y), c.added);
    EXPECT_EQ(mask.empty(), !c.ink);
    // Called for the cases without ink too, where it must leave the image untouched.
    mask.fill(image.get(), kRed);
    EXPECT_EQ(ink_of(image.get()).any, c.ink);
  }
}

}  // namespace
}  // namespace glyphbase
