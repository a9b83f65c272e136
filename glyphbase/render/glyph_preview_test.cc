/*
 * Renders glyphs from fixture fonts and decodes the resulting PNG, so placement is checked on the
 * pixels a caller would receive. One test compares the ink's extent with positions worked out from
 * font units; the other covers the error results and the cells that stay blank.
 */
#include "glyphbase/render/glyph_preview.h"

#include <gtest/gtest.h>

#include "glyphbase/sfnt/sfnt_reader.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_check.h"

namespace glyphbase {
namespace {

std::vector<uint8_t> fixture(const std::string& path) {
  return read_file_bytes(std::string(VT_FIXTURE_DIR) + "/" + path);
}

// Columns and rows that hold ink (alpha above 8).
struct InkBox {
  // Half-open: x1 and y1 lie one past the last inked column and row, so (x0 + x1) / 2 is the ink's
  // centre.
  int x0, y0, x1, y1;
};
// Starts with the minimums at the image size and the maximums at 0, so the first inked pixel sets
// all four edges. Any ink makes x1 at least 1, which is why 0 can stand for a blank image.
std::optional<InkBox> ink_box(const DecodedPng& png) {
  InkBox box{static_cast<int>(png.width), static_cast<int>(png.height), 0, 0};
  for (uint32_t y = 0; y < png.height; ++y) {
    for (uint32_t x = 0; x < png.width; ++x) {
      if (png.alpha(x, y) <= 8) continue;
      box.x0 = std::min<int>(box.x0, x), box.y0 = std::min<int>(box.y0, y);
      box.x1 = std::max<int>(box.x1, x + 1), box.y1 = std::max<int>(box.y1, y + 1);
    }
  }
  if (box.x1 == 0) return std::nullopt;
  return box;
}

TEST(GlyphPreviewTest, OutlineBitmapAndColourGlyphsAreCentredInTheirCell) {
  struct Font {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t glyph;
    // Expected ink columns as fractions of the cell, from the em of 0.62.
    double left, right;
  };
  std::vector<uint8_t> emoji = fixture("fonts/noto-color-emoji-subset.ttf");
  std::optional<SfntFace> emoji_face;
  // Copied out because the Result ends with the if; the face is needed below to look up the
  // emoji's glyph id.
  if (Result<SfntFace> f = SfntFace::open(emoji, 0)) emoji_face = *f;
  ASSERT_TRUE(emoji_face);
  // The fractions are 0.5 plus or minus 0.62 times the ink's half-width in ems, which works
  // because the ink is centred on its advance. For "A" the half-width is 200 / 1000, giving 0.376
  // to 0.624, or about columns 36 to 60 in a 96-pixel cell.
  const Font fonts[] = {
      // "A": stems at x 50..450 of an advance of 500 (units per em 1000).
      {"outline", fixture("fonts/vellum-test.ttf"), 2, 0.5 - 0.62 * 0.2, 0.5 + 0.62 * 0.2},
      // The emoji's own image, centred by its advance: only roughly known.
      {"CBDT", emoji, emoji_face->glyph_index(U'\U0001F600'), 0.15, 0.85},
      // The "layers" glyph: its widest layer spans -200..1200 of an advance
      // of 1000.
      {"COLR", fixture("colour/colr-paints.ttf"), 13, 0.5 - 0.62 * 0.7, 0.5 + 0.62 * 0.7},
  };
  for (const Font& font : fonts) {
    for (uint32_t cell : {16u, 96u, 1024u}) {
      std::string label = std::string(font.name) + " at " + std::to_string(cell);
      RenderResult<PreviewImage> result = render_glyph(font.bytes, 0, font.glyph, cell, 0xFF000000);
      ASSERT_TRUE(std::holds_alternative<PreviewImage>(result)) << label;
      const PreviewImage& image = std::get<PreviewImage>(result);
      EXPECT_EQ(image.width, cell) << label;
      EXPECT_EQ(image.height, cell) << label;
      EXPECT_EQ(image.missing, 0u);
      std::optional<DecodedPng> png = decode_png_for_test(image.png);
      ASSERT_TRUE(png) << label;
      EXPECT_EQ(png->width, cell) << label;
      // Colour type 6 in PNG is truecolour with alpha, which a transparent cell needs.
      EXPECT_EQ(png->color_type, 6) << label;
      std::optional<InkBox> ink = ink_box(*png);
      ASSERT_TRUE(ink) << label << ": no ink";
      // A fixed part for antialiased edges plus a share that grows with the cell: about 1.8 pixels
      // at 16 and 22 at 1024.
      double slack = 1.5 + 0.02 * cell;
      // The bitmap's ink only has to stay inside its bounds, while the other two must meet theirs
      // on both sides.
      bool exact = std::string(font.name) != "CBDT";
      if (exact) {
        EXPECT_NEAR(ink->x0, font.left * cell, slack) << label;
        EXPECT_NEAR(ink->x1, font.right * cell, slack) << label;
      } else {
        EXPECT_GE(ink->x0, font.left * cell - slack) << label;
        EXPECT_LE(ink->x1, font.right * cell + slack) << label;
      }
      // Horizontally centred either way.
      EXPECT_NEAR((ink->x0 + ink->x1) / 2.0, cell / 2.0, slack) << label;
    }
  }
}

TEST(GlyphPreviewTest, ErrorsAndEmptyCells) {
  std::vector<uint8_t> font = fixture("fonts/vellum-test.ttf");
  std::vector<uint8_t> garbage(100, 0x42);
  // std::get throws when the result holds an image, so an unexpected success fails the test too.
  EXPECT_TRUE(std::get<RenderError>(render_glyph(garbage, 0, 1, 96, 0xFF000000)).is_unreadable());
  EXPECT_TRUE(std::get<RenderError>(render_glyph(font, 3, 1, 96, 0xFF000000)).is_unreadable());
  // Glyph 2 draws ink in the test above, so only the cell size can make these two calls Empty;
  // 8001 is the first size past the limit.
  EXPECT_TRUE(std::get<RenderError>(render_glyph(font, 0, 2, 0, 0xFF000000)).is_empty());
  EXPECT_TRUE(std::get<RenderError>(render_glyph(font, 0, 2, 8001, 0xFF000000)).is_empty());
  // A glyph id beyond the face and the space glyph: transparent cells.
  for (uint16_t glyph : {uint16_t{1}, uint16_t{60000}}) {
    RenderResult<PreviewImage> result = render_glyph(font, 0, glyph, 48, 0xFF000000);
    ASSERT_TRUE(std::holds_alternative<PreviewImage>(result)) << glyph;
    std::optional<DecodedPng> png = decode_png_for_test(std::get<PreviewImage>(result).png);
    ASSERT_TRUE(png);
    EXPECT_FALSE(png->inked(0, 0, 48, 48)) << glyph;
  }
}

}  // namespace
}  // namespace glyphbase
