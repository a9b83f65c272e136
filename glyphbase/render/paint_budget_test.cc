#include "glyphbase/render/paint_budget.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "glyphbase/render/glyph_preview.h"
#include "glyphbase/render/sample_texts.h"
#include "glyphbase/render/text_preview.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_check.h"

namespace glyphbase {
namespace {

// The hostile fonts of tests/fixtures/colour (scripts/make_colour_fixtures.py):
// a fan of 2,032 sweep gradients under a clip box of -32000..32000 units, and
// 8,000 x 8,000 PNGs in CBDT and sbix strikes. Their letters all map to the
// hostile glyph (glyph 2 of the fan font, glyph 1 of the others).
std::vector<uint8_t> colour_fixture(const std::string& name) {
  std::vector<uint8_t> bytes = read_file_bytes(std::string(VT_FIXTURE_DIR) + "/colour/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

LineParams line(float size, uint32_t width, uint32_t max_height, bool wrap) {
  LineParams params;
  params.size = size;
  params.width = width;
  params.max_height = max_height;
  params.padding = 6;
  params.color = 0xFF202020;
  params.wrap = wrap;
  return params;
}

// A request as the interface makes them: a list row, the type tester, a
// glyph of the grid at its largest.
struct Request {
  const char* name;
  bool glyph;
  uint16_t glyph_id;
  std::string text;
  LineParams params;
};

std::vector<Request> requests(uint16_t glyph_id) {
  return {
      {"list row", false, 0, "Hello", line(54, 1536, 81, false)},
      {"type tester", false, 0, "Hello world, hello again", line(400, 1400, 0, true)},
      {"glyph cell 1024", true, glyph_id, "", {}},
  };
}

RenderResult<PreviewImage> render(const std::vector<uint8_t>& font, const Request& r, PaintBudget& budget) {
  if (r.glyph) return render_glyph(font, 0, r.glyph_id, 1024, 0xFF202020, &budget);
  return render_text_preview(font, 0, r.text, r.params, &budget);
}

// Each preview of a hostile font spends no more than one preview's budget
// and still answers with an image: the glyphs that could not be paid for are
// drawn from their outlines.
TEST(PaintBudgetTest, HostileFontsStopAtOnePreviewsBudget) {
  struct Font {
    const char* file;
    uint16_t glyph;
    bool outlines;  // FreeType ignores the outlines of a font with CBLC
  };
  for (const Font& f : {Font{"colr-sweep-fan.ttf", 2, true}, Font{"cbdt-huge.ttf", 1, false},
                        Font{"sbix-huge.ttf", 1, true}}) {
    std::vector<uint8_t> font = colour_fixture(f.file);
    for (const Request& r : requests(f.glyph)) {
      SCOPED_TRACE(std::string(f.file) + ", " + r.name);
      PaintBudget budget;
      RenderResult<PreviewImage> result = render(font, r, budget);
      ASSERT_TRUE(std::holds_alternative<PreviewImage>(result));
      EXPECT_LE(budget.spent(), PaintBudget::kPreviewUnits);
      std::optional<DecodedPng> png = decode_png_for_test(std::get<PreviewImage>(result).png);
      ASSERT_TRUE(png);
      EXPECT_EQ(ink_extent(*png).empty(), !f.outlines);
    }
  }
  // The fan asks for far more than the budget: once refused, the glyph is its
  // outline, exactly as with no budget at all.
  std::vector<uint8_t> fan = colour_fixture("colr-sweep-fan.ttf");
  PaintBudget budget, none(0);
  RenderResult<PreviewImage> spent = render_glyph(fan, 0, 2, 1024, 0xFF202020, &budget);
  RenderResult<PreviewImage> outline = render_glyph(fan, 0, 2, 1024, 0xFF202020, &none);
  EXPECT_TRUE(budget.refused());
  ASSERT_TRUE(std::holds_alternative<PreviewImage>(spent) && std::holds_alternative<PreviewImage>(outline));
  EXPECT_TRUE(std::get<PreviewImage>(spent).png == std::get<PreviewImage>(outline).png);
}

// A strike image is decoded only at a size near the one it is drawn at: the
// 8,000-pixel image of the 8,000 ppem strike drawn at 54 pixels is refused
// before any work is paid for, whatever the budget; the same image in the
// 40 ppem strike (drawn at 6,000 pixels) is refused by the budget.
TEST(PaintBudgetTest, StrikeImagesFarLargerThanDrawnAreNeverDecoded) {
  std::vector<uint8_t> font = colour_fixture("sbix-huge.ttf");
  PaintBudget unlimited(std::numeric_limits<uint64_t>::max() / 2);
  render_text_preview(font, 0, "Hello", line(54, 1536, 0, false), &unlimited);
  EXPECT_EQ(unlimited.spent(), 0u);
  EXPECT_FALSE(unlimited.refused());
  PaintBudget budget;
  render_text_preview(font, 0, "Hello", line(30, 1536, 0, false), &budget);
  EXPECT_TRUE(budget.refused());
  EXPECT_EQ(budget.spent(), 0u);
}

// Ordinary colour fonts are painted whole within the budget, even at the
// largest sizes the interface asks for.
TEST(PaintBudgetTest, OrdinaryColourFontsAreDrawnWhole) {
  std::vector<uint8_t> paints = colour_fixture("colr-paints.ttf");
  for (uint16_t glyph : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 19}) {
    SCOPED_TRACE(glyph);
    PaintBudget budget;
    ASSERT_TRUE(std::holds_alternative<PreviewImage>(render_glyph(paints, 0, glyph, 1024, 0xFF202020, &budget)));
    EXPECT_FALSE(budget.refused());
    EXPECT_GT(budget.spent(), 0u);
  }
  std::string all_glyphs;
  for (char32_t c = 0xE003; c <= 0xE00E; ++c) {
    all_glyphs += static_cast<char>(0xE0 | (c >> 12));
    all_glyphs += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    all_glyphs += static_cast<char>(0x80 | (c & 0x3F));
  }
  const std::string emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  std::vector<uint8_t> noto = read_file_bytes(emoji);
  ASSERT_FALSE(noto.empty()) << emoji;
  struct Case {
    const char* name;
    const std::vector<uint8_t>* font;
    std::string text;
    LineParams params;
  };
  const Case cases[] = {
      {"COLR paints, list row", &paints, all_glyphs, line(54, 1536, 81, false)},
      {"COLR paints, type tester", &paints, all_glyphs, line(400, 1400, 0, true)},
      {"emoji, list row", &noto, std::string(EmojiSample), line(54, 1536, 81, false)},
      {"emoji, type tester", &noto, std::string(EmojiSample) + " " + std::string(EmojiSample),
       line(400, 1400, 0, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintBudget budget;
    ASSERT_TRUE(std::holds_alternative<PreviewImage>(render_text_preview(*c.font, 0, c.text, c.params, &budget)));
    EXPECT_FALSE(budget.refused());
    EXPECT_GT(budget.spent(), 0u);
  }
}

}  // namespace
}  // namespace glyphbase
