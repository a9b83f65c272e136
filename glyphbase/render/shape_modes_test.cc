#include "glyphbase/render/shape_modes.h"

#include <gtest/gtest.h>

#include "tests/support/shaping_fonts.h"

namespace glyphbase {
namespace {

// The glyphs that a face's Unicode table gives `text`, character by character.
std::vector<uint16_t> glyphs_of(const OpenedFace& face, std::u32string_view text) {
  std::vector<uint16_t> ids;
  for (char32_t c : text) ids.push_back(face->glyph_index(c));
  return ids;
}

// The glyph a face's first subtable (any platform) gives a code point.
uint16_t raw_glyph(const OpenedFace& face, char32_t cp) {
  return face->sfnt().cmap().subtables()[0].glyph_index(cp);
}

TEST(ShapeModes, LegacySubtableFound) {
  struct Case {
    const char* font;
    std::optional<uint16_t> platform;
  };
  const Case cases[] = {
      {"symbol.ttf", 3}, {"symbol_unicode.ttf", 3}, {"mac_roman.ttf", 1}, {"latin.ttf", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    OpenedFace face = shaping_fixture(c.font);
    std::optional<CmapSubtable> legacy = find_legacy_cmap(*face);
    EXPECT_EQ(legacy ? std::optional<uint16_t>(legacy->platformID) : std::nullopt, c.platform);
    if (legacy) {
      EXPECT_EQ(legacy->encodingID, 0);
    }
  }
}

TEST(ShapeModes, LegacyLayoutThroughTheCodeBase) {
  OpenedFace symbol = shaping_fixture("symbol.ttf");
  OpenedFace f100 = shaping_fixture("symbol_f100.ttf");
  OpenedFace mac = shaping_fixture("mac_roman.ttf");
  struct Case {
    const char* name;
    const OpenedFace& face;
    const char* text;
    std::vector<uint16_t> glyphs;
  };
  const Case cases[] = {
      {"ASCII reaches U+F061..U+F063", symbol, "abc",
       {raw_glyph(symbol, 0xF061), raw_glyph(symbol, 0xF062), raw_glyph(symbol, 0xF063)}},
      {"a mapped code point is used as it is", symbol, "\xEF\x81\x81", {raw_glyph(symbol, 0xF041)}},
      {"above U+00FF and unmapped", symbol, "\xE2\x82\xAC", {0}},
      {"lowest code U+F120 gives base U+F100", f100, "A ", {raw_glyph(f100, 0xF141), raw_glyph(f100, 0xF120)}},
      {"Macintosh Roman maps bytes directly", mac, "Az", {raw_glyph(mac, 'A'), raw_glyph(mac, 'z')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ShapedGlyph> laid = shape_in_mode(*c.face, c.text, ShapeMode::kLegacyCmap, false, {});
    EXPECT_EQ(glyph_ids(laid), c.glyphs);
    for (const ShapedGlyph& g : laid) {
      EXPECT_EQ(g.x_advance, g.glyph == 0 ? 500 : c.face->h_advance(g.glyph));
      EXPECT_EQ(g.x_offset, 0);
    }
  }
  std::vector<ShapedGlyph> laid = layout_with_legacy_cmap(*symbol, *find_legacy_cmap(*symbol), "a b");
  ASSERT_EQ(laid.size(), 3u);
  EXPECT_EQ(laid[0].ch, U'a');
  EXPECT_TRUE(laid[1].is_space);
  EXPECT_FALSE(laid[0].is_space);

  // Missing records are dropped on request: here the unmapped euro sign.
  EXPECT_EQ(shape_in_mode(*symbol, "a\xE2\x82\xAC", ShapeMode::kLegacyCmap, true, {}).size(), 1u);
}

TEST(ShapeModes, LegacyModeWithoutLegacyTableIsPlainShaping) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  // Unfiltered even when asked to drop: U+0416 stays as glyph 0.
  std::vector<ShapedGlyph> glyphs = shape_in_mode(*latin, "a\xD0\x96", ShapeMode::kLegacyCmap, true, {});
  EXPECT_EQ(glyph_ids(glyphs), (std::vector<uint16_t>{latin->glyph_index('a'), 0}));
  EXPECT_EQ(glyph_ids(shape_in_mode(*latin, "a\xD0\x96", ShapeMode::kShaped, true, {})),
            std::vector<uint16_t>{latin->glyph_index('a')});
  EXPECT_EQ(shape_in_mode(*latin, "a\xD0\x96", ShapeMode::kShaped, false, {}).size(), 2u);
}

TEST(GlyphList, LettersFirstAndFiltered) {
  std::u32string a_to_x = U"ABCDEFGHIJKLMNOPQRSTUVWX";
  struct Case {
    const char* font;
    std::optional<std::u32string> letters;  // the list as the glyphs of these characters
    size_t size;
  };
  const Case cases[] = {
      // 52 letters and 10 digits with distinct outlines: the 24 lowest letters.
      {"latin.ttf", a_to_x, 24},
      // The same glyphs through a Unicode and a symbol table: each glyph once,
      // at its letter.
      {"symbol_unicode.ttf", a_to_x, 24},
      // One glyph for every character: excluded, so the looser rule lists it.
      {"box.ttf", U"A", 1},
      // ... unless its outline is the .notdef outline.
      {"box_notdef.ttf", U"", 0},
      // Symbol code points are neither letters nor numerals: by code point.
      {"symbol.ttf", std::nullopt, 24},
      // Copies of .notdef (Q, Z, s, z) never appear.
      {"notdef_sz.ttf", U"ABCDEFGHIJKLMNOPRSTUVWXY", 24},
      // 2^32 code points in two groups: the work is capped; the box stands for
      // too many code points, the bar (U+0021 only) is listed.
      {"huge_cmap.ttf", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    OpenedFace face = shaping_fixture(c.font);
    std::vector<ShapedGlyph> list = build_glyph_list(*face);
    EXPECT_EQ(list.size(), c.size);
    if (c.letters) {
      EXPECT_EQ(glyph_ids(list), glyphs_of(face, *c.letters));
    }
    for (const ShapedGlyph& g : list) {
      EXPECT_EQ(g.ch, 0u);
      EXPECT_FALSE(g.is_space);
      EXPECT_EQ(g.x_advance, face->h_advance(g.glyph));
    }
  }
  OpenedFace symbol = shaping_fixture("symbol.ttf");
  EXPECT_EQ(build_glyph_list(*symbol)[0].glyph, raw_glyph(symbol, 0xF021));
  OpenedFace huge = shaping_fixture("huge_cmap.ttf");
  EXPECT_EQ(glyph_ids(build_glyph_list(*huge)), std::vector<uint16_t>{2});
}

TEST(GlyphList, SameListWhateverTheText) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  std::vector<uint16_t> list = glyph_ids(build_glyph_list(*latin));
  for (const char* text : {"", "Hello", "\xE2\x82\xAC"}) {
    EXPECT_EQ(glyph_ids(shape_in_mode(*latin, text, ShapeMode::kGlyphList, true, {1, 2})), list) << text;
  }
}

}  // namespace
}  // namespace glyphbase
