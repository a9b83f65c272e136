/*
 * Checks that a shaping face opens only on readable fonts and that its character look-up,
 * variation settings, outlines, raster images and colour glyphs give the expected answers. Fixture
 * fonts are opened through the test support helpers, and several checks go on through shape_text,
 * so that the FreeType side (outlines) and the HarfBuzz side (advances) are both covered.
 */
#include "glyphbase/render/shaping_face.h"

#include <gtest/gtest.h>

#include <cmath>

#include "glyphbase/render/shaping.h"
#include "tests/support/shaping_fonts.h"

namespace glyphbase {
namespace {

TEST(ShapingFace, RefusesWhatDoesNotParse) {
  std::vector<uint8_t> garbage(100, 0x41);
  EXPECT_EQ(open_shaping_face(garbage, 0, {}), nullptr);
  EXPECT_EQ(open_shaping_face({}, 0, {}), nullptr);
  std::vector<uint8_t> latin = read_file_bytes(std::string(VT_FIXTURE_DIR) + "/shaping/latin.ttf");
  EXPECT_NE(open_shaping_face(latin, 0, {}), nullptr);
  // The file holds a single font, so 0 is its only valid face index.
  EXPECT_EQ(open_shaping_face(latin, 1, {}), nullptr);
}

// HarfBuzz's own look-up would reach the symbol subtable through the U+F000
// remap and the Macintosh subtable; the shaping face sees Unicode only.
TEST(ShapingFace, CharacterLookupSeesUnicodeSubtablesOnly) {
  for (const char* name : {"symbol.ttf", "mac_roman.ttf"}) {
    SCOPED_TRACE(name);
    OpenedFace face = shaping_fixture(name);
    EXPECT_EQ(face->glyph_index('A'), 0);
    // A symbol subtable keeps A at U+F000 + 0x41 = U+F041, so neither the plain nor the remapped
    // code may find it.
    EXPECT_EQ(face->glyph_index(0xF041), 0);
    // Shaping goes through the HarfBuzz callback, so this proves that the callback has the same
    // limits as glyph_index.
    EXPECT_EQ(glyph_ids(shape_text(*face, "Ab")), (std::vector<uint16_t>{0, 0}));
  }
  OpenedFace latin = shaping_fixture("latin.ttf");
  EXPECT_NE(latin->glyph_index('A'), 0);
  EXPECT_EQ(glyph_ids(shape_text(*latin, "A")), std::vector<uint16_t>{latin->glyph_index('A')});
}

TEST(ShapingFace, VariationSettingsApplyInOrder) {
  OpenedFace plain = shaping_fixture("variable.ttf");
  uint16_t glyph = plain->glyph_index('I');
  // The face without settings is the baseline; each case states only how far it moves from there.
  float plain_right = plain->glyph_box(glyph)->x_max;
  int32_t plain_advance = plain->h_advance(glyph);
  struct Case {
    const char* name;
    std::vector<AxisSetting> axes;
    float grow;  // how far the right edge and the advance move
  };
  // The weight axis rests at 400 and ends at 900, where the glyph has grown by 200 units. At 650
  // it is (650 - 400) / (900 - 400) = 0.5 of the way, hence 100.
  const Case cases[] = {
      {"wght 900", {{"wght", 900}}, 200},
      {"wght 650 is half way", {{"wght", 650}}, 100},
      {"clamped to the axis maximum", {{"wght", 5000}}, 200},
      {"last setting of a tag wins", {{"wght", 900}, {"wght", 400}}, 0},
      {"earlier setting overridden", {{"wght", 400}, {"wght", 900}}, 200},
      {"tags other than 4 bytes are ignored", {{"wg", 900}, {"weight", 900}}, 0},
      {"unknown axis changes nothing", {{"wdth", 50}}, 0},
      {"not a number is dropped", {{"wght", NAN}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedFace face = shaping_fixture("variable.ttf", c.axes);
    ASSERT_TRUE(face.face);
    // The box comes from FreeType and the advance from HarfBuzz, so settings that reached only one
    // of the two would fail one of these checks.
    EXPECT_FLOAT_EQ(face->glyph_box(glyph)->x_max, plain_right + c.grow);
    EXPECT_EQ(face->h_advance(glyph), plain_advance + static_cast<int32_t>(c.grow));
    std::vector<ShapedGlyph> shaped = shape_text(*face, "I");
    ASSERT_EQ(shaped.size(), 1u);
    EXPECT_EQ(shaped[0].x_advance, plain_advance + static_cast<int32_t>(c.grow));
  }
}

TEST(ShapingFace, OutlinesRasterImagesAndColourGlyphs) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  PathOutlineBuilder path;
  std::optional<OutlineBox> box = latin->glyph_outline(latin->glyph_index('A'), path);
  ASSERT_TRUE(box);
  EXPECT_FLOAT_EQ(box->x_min, 60);
  EXPECT_FLOAT_EQ(box->y_max, 700);
  EXPECT_TRUE(path.finish());
  // A space is mapped but has no contours, so it has no box.
  EXPECT_FALSE(latin->glyph_box(latin->glyph_index(' ')));
  EXPECT_FALSE(latin->glyph_box(60000));  // beyond the glyph count
  EXPECT_FALSE(latin->has_raster_image(latin->glyph_index('A')));
  EXPECT_FALSE(latin->has_colr());

  OpenedFace colour = shaping_fixture("colour.ttf");
  uint16_t heart = colour->glyph_index(0x2764);
  // The heart is drawn by colour layers alone: its base glyph has no outline, yet it has a COLR
  // entry.
  EXPECT_FALSE(colour->glyph_box(heart));
  EXPECT_TRUE(colour->has_colr_glyph(heart));
  EXPECT_FALSE(colour->has_colr_glyph(colour->glyph_index('A')));

  OpenedFace emoji = open_face_file(std::string(VT_FIXTURE_DIR) + "/fonts/noto-color-emoji-subset.ttf");
  ASSERT_TRUE(emoji.face);
  uint16_t grin = emoji->glyph_index(0x1F600);
  ASSERT_NE(grin, 0);
  // These emoji are bitmaps, so only the raster test can find them.
  EXPECT_FALSE(emoji->glyph_box(grin));
  EXPECT_TRUE(emoji->has_raster_image(grin));
  EXPECT_FALSE(emoji->has_raster_image(60000));
}

}  // namespace
}  // namespace glyphbase
