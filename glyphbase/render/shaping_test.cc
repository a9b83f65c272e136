/*
 * Checks the records that shape_text makes and the rules that decide whether a glyph counts as
 * missing. Most tests are tables of named cases run against small fixture fonts, each font built
 * around one situation, such as a shared box glyph or copies of .notdef. The placeholder tests
 * shape a text first and pass its records on to find_placeholder_glyphs, the same order that
 * callers need.
 */
#include "glyphbase/render/shaping.h"

#include <gtest/gtest.h>

#include "tests/support/shaping_fonts.h"

namespace glyphbase {
namespace {

// Puts the records into failure messages, since a wrong count alone would not show which glyphs
// came out.
std::string describe(const std::vector<ShapedGlyph>& glyphs) {
  std::string out;
  for (const ShapedGlyph& g : glyphs) {
    out += "{g" + std::to_string(g.glyph) + " ch" + std::to_string(g.ch) + " adv" +
           std::to_string(g.x_advance) + (g.is_space ? " space" : "") + "} ";
  }
  return out;
}

TEST(ShapeText, RecordsPerGlyph) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  // Expected glyphs are looked up in the font by character, so the table does not depend on the
  // fixture's glyph order.
  auto gid = [&](char32_t c) { return latin->glyph_index(c); };
  struct Expected {
    uint16_t glyph;
    uint32_t ch;
    bool is_space;
  };
  struct Case {
    const char* text;
    std::vector<Expected> glyphs;
  };
  const Case cases[] = {
      {"", {}},
      {"Hi", {{gid('H'), 'H', false}, {gid('i'), 'i', false}}},
      // The ligature stands for two characters: no character of its own.
      {"fig", {{5 /* checked below */, 0, false}, {gid('g'), 'g', false}}},
      // A base and its mark form one cluster of two glyphs.
      {"e\xCC\x81", {{gid('e'), 0, false}, {gid(0x301), 0, false}}},
      // Unmapped white space is glyph 0 but still white space.
      {"a\tb", {{gid('a'), 'a', false}, {0, '\t', true}, {gid('b'), 'b', false}}},
      {" ", {{gid(' '), ' ', true}}},
      // Right to left: glyphs in visual order, each with its own character.
      {"\xD7\x90\xD7\x91", {{0, 0x5D1, false}, {0, 0x5D0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ShapedGlyph> shaped = shape_text(*latin, c.text);
    // Fatal on purpose: the loop below indexes both lists by the same i.
    ASSERT_EQ(shaped.size(), c.glyphs.size()) << describe(shaped);
    for (size_t i = 0; i < shaped.size(); ++i) {
      // The ligature's glyph id is not looked up by character, so the table's number for it is
      // skipped here and the glyph is checked after the loop.
      if (std::string_view(c.text) != "fig" || i > 0) {
        EXPECT_EQ(shaped[i].glyph, c.glyphs[i].glyph) << i;
      }
      // In the Hebrew case the second letter starts at byte 2 and comes out first, so ch has to
      // follow the cluster and not the output position.
      EXPECT_EQ(shaped[i].ch, c.glyphs[i].ch) << i;
      EXPECT_EQ(shaped[i].is_space, c.glyphs[i].is_space) << i;
    }
  }
  std::vector<ShapedGlyph> fig = shape_text(*latin, "fig");
  // A glyph other than plain f shows that the ligature was really applied.
  EXPECT_NE(fig[0].glyph, gid('f'));
  EXPECT_EQ(fig[0].x_advance, 500);
  // The mark adds no advance, which is what exempts it from the ink test in is_missing_glyph.
  EXPECT_EQ(shape_text(*latin, "e\xCC\x81")[1].x_advance, 0);
}

TEST(ShapeText, VisibleCharactersAndWhiteSpace) {
  struct Case {
    const char* text;
    uint64_t visible;
  };
  // The no-break space before x and the ideographic space U+3000 are white space, so they add
  // nothing. FF and FE can never begin a UTF-8 character, and each byte counts as one, giving 2.
  const Case cases[] = {
      {"", 0},       {" \t\n", 0},       {"a b", 2},          {"\xC2\xA0x", 1},
      {"\xE3\x80\x80", 0}, {"\xC3\xA9", 1}, {"\xFF\xFE", 2},  // ill-formed bytes are visible
  };
  for (const Case& c : cases) EXPECT_EQ(count_visible_chars(c.text), c.visible) << c.text;

  // Tab, space and carriage return are white space but ASCII, which the function leaves to its
  // callers. U+200B and U+FEFF lack the White_Space property despite being invisible.
  for (char32_t c : {U'\t', U' ', U'\r', U'a', U'\u200B', U'\uFEFF'}) {
    EXPECT_FALSE(is_white_space_char(c)) << uint32_t{c};
  }
  for (char32_t c : {U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u2028', U'\u2029',
                     U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space_char(c)) << uint32_t{c};
  }
}

TEST(MissingGlyphs, OneTestForEveryRecord) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  uint16_t a = latin->glyph_index('a');
  uint16_t space = latin->glyph_index(' ');
  uint16_t mark = latin->glyph_index(0x301);
  PlaceholderSet none;
  PlaceholderSet a_is_placeholder{a};
  struct Case {
    const char* name;
    ShapedGlyph record;
    // A reference, so the sets above must outlive the table. The set written inline in the last
    // case lives as long as the array, because brace initialization of an aggregate extends its
    // lifetime.
    const PlaceholderSet& placeholders;
    bool missing;
  };
  // The record's fields are ch, x_advance, x_offset, y_offset, glyph and is_space, in that order.
  // Pairs of cases differ in one respect, so that each rule is seen to decide alone.
  const Case cases[] = {
      {"drawn letter", {'a', 500, 0, 0, a, false}, none, false},
      {"placeholder", {'a', 500, 0, 0, a, false}, a_is_placeholder, true},
      {"glyph 0", {'a', 500, 0, 0, 0, false}, none, true},
      {"white space on glyph 0", {'\t', 500, 0, 0, 0, true}, none, false},
      {"white space is never a placeholder", {' ', 250, 0, 0, a, true}, a_is_placeholder, false},
      {"blank glyph with advance", {'x', 250, 0, 0, space, false}, none, true},
      {"inkless mark without advance", {0, 0, 0, 0, mark, false}, none, false},
      {"inkless mark with negative advance", {0, -10, 0, 0, mark, false}, none, false},
      {"inkless mark as placeholder", {0, 0, 0, 0, mark, false}, PlaceholderSet{mark}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_missing_glyph(*latin, c.record, c.placeholders), c.missing);
  }

  std::vector<ShapedGlyph> glyphs;
  for (const Case& c : cases) glyphs.push_back(c.record);
  drop_missing_glyphs(*latin, glyphs, none);
  // With no placeholders, only two of the nine records go: the letter on glyph 0 and the blank
  // glyph with an advance. The tab on glyph 0 stays, as do the three marks, whose advance is zero
  // or negative.
  EXPECT_EQ(glyph_ids(glyphs), (std::vector<uint16_t>{a, a, 0, a, mark, mark, mark}));
}

TEST(MissingGlyphs, DrawableGlyphsAndRenderableCharacters) {
  OpenedFace latin = shaping_fixture("latin.ttf");
  OpenedFace no_space = shaping_fixture("no_space.ttf");
  OpenedFace colour = shaping_fixture("colour.ttf");
  OpenedFace emoji = open_face_file(std::string(VT_FIXTURE_DIR) + "/fonts/noto-color-emoji-subset.ttf");
  PlaceholderSet none;
  PlaceholderSet a_is_placeholder{latin->glyph_index('a')};
  struct Case {
    const char* name;
    const ShapingFace& face;
    const PlaceholderSet& placeholders;
    char32_t c;
    bool renderable;
  };
  // The mark fails here although the same glyph passes as a shaped record above: a character asked
  // for by itself needs ink. The last two cases have no outline and pass through the COLR and
  // raster tests.
  const Case cases[] = {
      {"letter", *latin, none, 'a', true},
      {"placeholder letter", *latin, a_is_placeholder, 'a', false},
      {"blank without a space glyph", *no_space, none, ' ', true},
      {"blank glyph is not drawable", *latin, none, 0xA0, false},
      {"space glyph has no ink but U+0020 always passes", *latin, none, ' ', true},
      {"unmapped", *latin, none, 0x416, false},
      {"mark without ink", *latin, none, 0x301, false},
      {"colour layers only", *colour, none, 0x2764, true},
      {"raster image only", *emoji, none, 0x1F600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(can_render_char(c.face, c.placeholders, c.c), c.renderable);
  }
  EXPECT_TRUE(is_drawable_glyph(*colour, colour->glyph_index(0x2764)));
  EXPECT_FALSE(is_drawable_glyph(*colour, colour->glyph_index(' ')));
  // An id beyond the font's glyph count is simply not drawable; it is no error.
  EXPECT_FALSE(is_drawable_glyph(*latin, 60000));
}

TEST(PlaceholderGlyphs, LettersSharingAGlyphOrTheNotdefOutline) {
  OpenedFace box = shaping_fixture("box.ttf");
  OpenedFace notdef_sz = shaping_fixture("notdef_sz.ttf");
  OpenedFace latin = shaping_fixture("latin.ttf");
  uint16_t box_glyph = box->glyph_index('A');
  // Shapes and searches with the same face, since glyph ids mean nothing in another font.
  auto placeholders = [](const OpenedFace& face, std::string_view text) {
    return find_placeholder_glyphs(*face, shape_text(*face, text));
  };
  struct Case {
    const char* name;
    const OpenedFace& face;
    const char* text;
    PlaceholderSet expected;
  };
  // "Hello" gives h, e, l and o, four letters on one glyph, which passes the limit of 3; "ab"
  // gives only two. That "ab" yields nothing also shows that the box differs from .notdef, whose
  // copies need only two letters.
  const Case cases[] = {
      {"h, e, l, o on one box", box, "Hello", {box_glyph}},
      {"one letter in two cases is one letter", box, "AaAa", {}},
      {"two letters on one glyph", box, "ab", {}},
      {"digits are not letters", box, "123", {}},
      {"two .notdef copies", notdef_sz, "sz",
       {notdef_sz->glyph_index('s'), notdef_sz->glyph_index('z')}},
      {"one .notdef copy", notdef_sz, "sa", {}},
      {"one .notdef copy in two cases", notdef_sz, "zZ", {}},
      {"distinct glyphs", latin, "The quick brown fox", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeholders(c.face, c.text), c.expected);
  }
  // Every letter of the word is then missing.
  PlaceholderSet p = placeholders(box, "Hello");
  for (const ShapedGlyph& g : shape_text(*box, "Hello")) EXPECT_TRUE(is_missing_glyph(*box, g, p));
}

TEST(PlaceholderGlyphs, SharedOutlinesCountTogether) {
  // Three letters on three glyphs with the .notdef outline (Z, s, z): the
  // shared outline stands for 2 letters after lower-casing, and the .notdef
  // rule marks them.
  OpenedFace notdef_sz = shaping_fixture("notdef_sz.ttf");
  // Q lower-cases to q, so with s there are two letters: too few for the shared-outline rule,
  // enough for the .notdef rule. Both glyphs are returned.
  EXPECT_EQ(find_placeholder_glyphs(*notdef_sz, shape_text(*notdef_sz, "Qs")).size(), 2u);
  // The outline hash recognises the copies and tells other outlines apart.
  EXPECT_EQ(glyph_outline_hash(*notdef_sz, notdef_sz->glyph_index('Q')), glyph_outline_hash(*notdef_sz, 0));
  // Small q has a real outline although capital Q is a copy of .notdef, so case folding merges the
  // letters but never the glyphs.
  EXPECT_NE(glyph_outline_hash(*notdef_sz, notdef_sz->glyph_index('q')), glyph_outline_hash(*notdef_sz, 0));
  // No outline gives no hash, so blank glyphs cannot be grouped with each other.
  EXPECT_EQ(glyph_outline_hash(*notdef_sz, notdef_sz->glyph_index(' ')), std::nullopt);
}

// A font with Graphite tables is shaped by the OpenType shaper alone.
// HarfBuzz's default shaper list reaches Graphite2 for it, whose face data
// leaked with every shaping: this test runs in the sanitizer suite, where the
// leak check fails it, and its fonts are those of fonts-sil-sophia-nubian.
TEST(ShapeText, GraphiteFontShapesWithoutGraphite) {
  const std::string path = "/usr/share/fonts/truetype/sophia-nubian/SNB.ttf";
  OpenedFace snb = open_face_file(path);
  // The font comes from a system package and not from the fixtures, so the message says how to get
  // it.
  ASSERT_TRUE(snb.face) << path << " (scripts/install-deps installs fonts-sil-sophia-nubian)";
  // Without this table the font would not lead HarfBuzz to Graphite, and the test would prove
  // nothing.
  ASSERT_TRUE(snb->sfnt().table(make_tag("Silf")));  // the Graphite tables are there
  for (int round = 0; round < 20; ++round) {
    // Coptic letters as Old Nubian writes them, and Latin.
    std::vector<ShapedGlyph> shaped = shape_text(*snb, "\u2c81\u2c83\u2c85 Nubian");
    // Three Coptic letters, one space and the six letters of Nubian make 10 glyphs, so nothing was
    // merged or split.
    ASSERT_EQ(shaped.size(), 10u) << describe(shaped);
    for (const ShapedGlyph& g : shaped) EXPECT_NE(g.glyph, 0) << describe(shaped);
    EXPECT_GT(shaped[0].x_advance, 0);
  }
}

}  // namespace
}  // namespace glyphbase
