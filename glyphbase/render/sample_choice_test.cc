/*
 * Runs the sample choice on small fixture fonts, each built to end in a particular fallback, then
 * on installed fonts and on hostile ones. Most tests are tables of cases: a loop opens the font,
 * calls layout_sample and hands the result to expect_sample, which prints the whole sample when a
 * field differs. The name, small-capital and candidate rules are also tested on their own. The
 * last tests build or damage fonts in memory and mainly require that each call returns.
 */
#include "glyphbase/render/sample_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "glyphbase/render/sample_texts.h"
#include "tests/support/sfnt_builder.h"
#include "tests/support/shaping_fonts.h"

namespace glyphbase {
namespace {

std::string describe(const ShapedSample& s) {
  return "text \"" + s.text + "\" mode " + std::to_string(static_cast<int>(s.mode)) + " missing " +
         std::to_string(s.missing) + (s.skip_missing ? " skip" : "") + (s.all_missing ? " all" : "") +
         " glyphs " + std::to_string(s.glyphs.size()) + " placeholders " + std::to_string(s.placeholders.size());
}

// The defaults describe the plain outcome, so a row giving only a text expects it shaped, with
// nothing missing and no flag set.
struct Expected {
  std::string text;
  ShapeMode mode = ShapeMode::kShaped;
  uint64_t missing = 0;
  bool skip_missing = false;
  bool all_missing = false;
};

void expect_sample(const ShapedSample& s, const Expected& e) {
  EXPECT_EQ(s.text, e.text) << describe(s);
  EXPECT_EQ(s.mode, e.mode) << describe(s);
  EXPECT_EQ(s.missing, e.missing) << describe(s);
  // For a glyph list the skip flag is left unchecked, as it only has meaning for the two modes
  // that shape text.
  if (e.mode != ShapeMode::kGlyphList) {
    EXPECT_EQ(s.skip_missing, e.skip_missing) << describe(s);
  }
  EXPECT_EQ(s.all_missing, e.all_missing) << describe(s);
}

const std::string kPangram(DefaultPangram);

TEST(LayoutSample, RequestTexts) {
  struct Case {
    const char* name;
    const char* font;
    const char* text;
    Expected expected;
  };
  // The escapes are two-byte UTF-8 Cyrillic letters, which latin.ttf lacks. Two of four missing
  // sits exactly on the limit of half. The legacy rows expect 0 missing together with all_missing,
  // because that flag is judged on the Unicode layout before the legacy one is tried.
  const Case cases[] = {
      {"empty", "latin.ttf", "", {""}},
      {"blank", "latin.ttf", " \t", {" \t"}},
      {"two of four missing: as shaped", "latin.ttf", "ab\xD0\x96\xD0\x97", {"ab\xD0\x96\xD0\x97", ShapeMode::kShaped, 2}},
      {"three of four missing, no legacy table: as shaped", "latin.ttf", "a\xD0\x96\xD0\x97\xD0\x98",
       {"a\xD0\x96\xD0\x97\xD0\x98", ShapeMode::kShaped, 3}},
      {"every letter missing", "latin.ttf", "\xD0\x96\xD0\x97", {"\xD0\x96\xD0\x97", ShapeMode::kShaped, 2, false, true}},
      {"a blank keeps all_missing off", "latin.ttf", "\xD0\x96 \xD0\x97", {"\xD0\x96 \xD0\x97", ShapeMode::kShaped, 2}},
      {"symbol font: the legacy layout", "symbol.ttf", "abcd", {"abcd", ShapeMode::kLegacyCmap, 0, false, true}},
      {"Macintosh table: the legacy layout", "mac_roman.ttf", "Hi", {"Hi", ShapeMode::kLegacyCmap, 0, false, true}},
      {"a text is never replaced", "caps.ttf", "hello", {"hello", ShapeMode::kShaped, 5, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedFace face = shaping_fixture(c.font);
    ShapedSample s = layout_sample(*face, c.text, false);
    expect_sample(s, c.expected);
    // Typed text is never drawn with glyphs skipped, so each of its results leaves the placeholder
    // set empty.
    EXPECT_TRUE(s.placeholders.empty());
  }
  OpenedFace latin = shaping_fixture("latin.ttf");
  // An empty text has no visible characters and returns as shaped, even as a sample; it is not
  // swapped for the pangram.
  EXPECT_TRUE(layout_sample(*latin, "", true).glyphs.empty());
  expect_sample(layout_sample(*latin, "", true), {""});
}

TEST(LayoutSample, SampleTexts) {
  const std::string upper_pangram = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
  struct Case {
    const char* name;
    const char* font;
    std::string text;
    Expected expected;
  };
  // The rows roughly follow the fallbacks from first to last. The symbol row has the skip flag
  // although nothing is missing, since a legacy sample always sets it. The count of 35 is every
  // letter of the pangram; its blanks are not missing, which keeps all_missing false. The Cyrillic
  // row shows the reverse: the pangram is complete, yet the flag still speaks of the request.
  const Case cases[] = {
      {"nothing to fix", "latin.ttf", kPangram, {kPangram}},
      {"capitals only: the upper-case variant", "caps.ttf", kPangram, {upper_pangram}},
      {"x and z repaired by their capitals", "no_xz.ttf", kPangram, {"The quick brown foX jumps over the laZy dog"}},
      {"every variant keeps a .notdef copy: the first alternate pangram", "notdef_sz.ttf", kPangram,
       {"Sphinx of black quartz, judge my vow"}},
      {"every pangram keeps a .notdef copy: the phrase line", "notdef_xq.ttf", kPangram,
       {"The sun and sea, over the hills, gold in your hand"}},
      {"expert name and small capitals: the lower-case pangram", "smallcaps_exp.ttf", kPangram,
       {"the quick brown fox jumps over the lazy dog"}},
      {"expert name without small capitals: the glyph list", "expert_tall.ttf", kPangram,
       {kPangram, ShapeMode::kGlyphList}},
      {"expert fonts only matter for the default pangram", "expert_tall.ttf", "Hello", {"Hello"}},
      {"symbol font: legacy layout, missing skipped", "symbol.ttf", kPangram,
       {kPangram, ShapeMode::kLegacyCmap, 0, true, false}},
      {"one box for all: the glyph list", "box.ttf", kPangram, {kPangram, ShapeMode::kGlyphList}},
      {"nothing usable: the pangram unchanged", "box_notdef.ttf", kPangram,
       {kPangram, ShapeMode::kShaped, 35}},
      {"a script sample the face lacks: the default pangram's result", "latin.ttf",
       "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C", {kPangram, ShapeMode::kShaped, 0, false, true}},
      {"a hostile cmap ends in the glyph list", "huge_cmap.ttf", kPangram, {kPangram, ShapeMode::kGlyphList}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedFace face = shaping_fixture(c.font);
    ShapedSample s = layout_sample(*face, c.text, true);
    expect_sample(s, c.expected);
    // Besides the labels, the glyphs must match what the text and mode give when shaped again.
    // Samples with skipped glyphs are left out, as they need their own placeholders for that; the
    // next test covers them.
    if (s.mode == ShapeMode::kGlyphList) {
      EXPECT_EQ(glyph_ids(s.glyphs), glyph_ids(build_glyph_list(*face)));
    } else if (!s.skip_missing) {
      EXPECT_EQ(glyph_ids(s.glyphs), glyph_ids(shape_in_mode(*face, s.text, s.mode, false, {})));
    }
  }
}

TEST(LayoutSample, PiecesShapeLikeTheWhole) {
  // A legacy layout with skipped glyphs: the text preview shapes the pieces
  // again with the sample's mode, flag and placeholders.
  OpenedFace symbol = shaping_fixture("symbol.ttf");
  ShapedSample s = layout_sample(*symbol, kPangram, true);
  ASSERT_EQ(s.mode, ShapeMode::kLegacyCmap);
  // Uses only what the sample carries. If the mode, flag or placeholders were not handed on
  // correctly, the glyphs would differ from the whole.
  EXPECT_EQ(glyph_ids(shape_in_mode(*symbol, s.text, s.mode, s.skip_missing, s.placeholders)),
            glyph_ids(s.glyphs));
}

TEST(LayoutSample, BestCandidateWithin40Percent) {
  // Leaves the glyphs empty, because the choice reads only the text and the missing count.
  auto candidate = [](std::string text, uint64_t missing) {
    SampleCandidate c;
    c.text = std::move(text);
    c.missing = missing;
    return c;
  };
  struct Case {
    const char* name;
    std::vector<SampleCandidate> candidates;
    int chosen;  // index, -1 for none
  };
  // For "abcde" with 2 missing, 20 <= 20 just passes; "abcd" with 2 gives 20 > 16. The last row
  // has 5 visible characters, so 30 > 20 fails, while counting its blanks as well would give 30 <=
  // 36 and let it through.
  const Case cases[] = {
      {"none", {}, -1},
      {"over 40 %", {candidate("abcd", 2)}, -1},
      {"exactly 40 %", {candidate("abcde", 2)}, 0},
      {"fewest missing", {candidate("abcdefghij", 3), candidate("abcdefghij", 1)}, 1},
      {"earliest on ties", {candidate("abcdefghij", 1), candidate("abcdefghij", 1)}, 0},
      {"blanks are not visible", {candidate("a b c d e", 3)}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleCandidate* best = pick_best_sample_candidate(c.candidates);
    // The result points into the vector, so subtracting the start gives the index of the chosen
    // candidate and tells equal candidates apart.
    EXPECT_EQ(best ? static_cast<int>(best - c.candidates.data()) : -1, c.chosen);
  }
}

TEST(ExpertFont, NamesThatMarkIt) {
  struct Case {
    const char* name;
    std::vector<NameEntry> names;
    bool expert;
  };
  // The numbers of a row are platform, encoding, language and name ID; 1 is the family, 4 the full
  // name and 6 the PostScript name. The last row starts with a lone high surrogate, D800, and the
  // mark in the following record must still be found.
  const Case cases[] = {
      {"plain", {{3, 1, 0x409, 1, "Garamond"}}, false},
      {"expert word, any case", {{3, 1, 0x409, 4, "Garamond EXPERT Regular"}}, true},
      {"word in the PostScript name", {{3, 1, 0x409, 6, "Minion-Ligatures"}}, true},
      {"two-word marker", {{0, 3, 0, 1, "Old Bookshelf Symbol 7"}}, true},
      {"Exp after a letter", {{3, 1, 0x409, 1, "MinionExp"}}, true},
      {"Ep after a letter", {{3, 1, 0x409, 4, "Garamond RegularEp"}}, true},
      {"Exp after a blank", {{3, 1, 0x409, 1, "Minion Exp"}}, false},
      {"just Exp", {{3, 1, 0x409, 1, "Exp"}}, false},
      {"suffix is case-sensitive", {{3, 1, 0x409, 1, "MinionEXP"}}, false},
      {"suffix not read in the PostScript name", {{3, 1, 0x409, 6, "MinionExp"}}, false},
      {"other name IDs do not count", {{3, 1, 0x409, 2, "Expert"}}, false},
      {"Macintosh names are not decoded", {{1, 0, 0, 1, "Expert"}}, false},
      {"Windows symbol encoding is decoded", {{3, 0, 0x409, 1, "Expert"}}, true},
      {"invalid UTF-16 is skipped", {{3, 1, 0x409, 1, "", Bytes{0xD8, 0x00}}, {3, 1, 0x409, 4, "Foo Phonetic"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes font = SfntBuilder::minimal().set_table("name", name_table(c.names)).build();
    Result<SfntFace> face = SfntFace::open(font, 0);
    ASSERT_TRUE(face);
    EXPECT_EQ(has_expert_name(face->name()), c.expert);
  }
  // The same rule through a whole shaping face rather than a bare name table.
  EXPECT_TRUE(is_expert_font(*shaping_fixture("smallcaps_exp.ttf")));
  EXPECT_FALSE(is_expert_font(*shaping_fixture("latin.ttf")));
}

TEST(SmallCaps, LowerCaseOfOneHeight) {
  EXPECT_TRUE(lowercase_is_small_caps(*shaping_fixture("smallcaps_exp.ttf")));
  // 720 / 500 is 1.44, well over the permitted 1.12.
  EXPECT_FALSE(lowercase_is_small_caps(*shaping_fixture("latin.ttf")));    // ascenders 720 vs 500
  EXPECT_FALSE(lowercase_is_small_caps(*shaping_fixture("caps.ttf")));     // no lower case
  EXPECT_FALSE(lowercase_is_small_caps(*shaping_fixture("box.ttf")));      // one glyph for all
}

// Installed Debian fonts whose right sample is certain.
TEST(LayoutSample, InstalledFonts) {
  struct Case {
    const char* path;
    uint32_t index;
    Expected expected;
  };
  // All rows are tried at face index 0 with the default pangram. The emoji row counts 35 missing
  // letters, but the blanks keep all_missing false.
  const Case cases[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, {kPangram}},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, {kPangram}},
      // Dingbats at the ASCII code points, each its own glyph.
      {"/usr/share/fonts/opentype/urw-base35/D050000L.otf", 0, {kPangram}},
      // No letters at all: the pangram unchanged, every visible glyph missing
      // (the text preview then shows the emoji sample).
      {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0, {kPangram, ShapeMode::kShaped, 35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (!std::filesystem::exists(c.path)) {
      // An absent font fails the test but does not end it, so the remaining fonts are still
      // checked.
      ADD_FAILURE() << "missing (scripts/install-deps installs it)";
      continue;
    }
    OpenedFace face = open_face_file(c.path, c.index);
    ASSERT_TRUE(face.face);
    expect_sample(layout_sample(*face, DefaultPangram, true), c.expected);
  }
}

}  // namespace
}  // namespace glyphbase

namespace glyphbase {
namespace {

// A TrueType font of `num_glyphs` glyphs: glyph 1 a polygon of `points`
// points, every other glyph (but .notdef, which is empty) one triangle; a
// format 12 cmap maps U+10000 on to glyphs 1 and up.
Bytes glyf_font(uint16_t num_glyphs, uint16_t points) {
  // Writes one contour of n points, padded to a multiple of four bytes: a triangle takes 10 + 4 +
  // 3 + 12 = 29 bytes and is padded to 32.
  auto simple_glyph = [](uint16_t n) {
    BeWriter g;
    g.i16(1).i16(0).i16(0).i16(500).i16(500);  // one contour and its box
    g.u16(static_cast<uint16_t>(n - 1)).u16(0);   // endPtsOfContours, no instructions
    for (uint16_t i = 0; i < n; ++i) g.u8(0x01);  // on-curve, 16-bit deltas
    // The x steps alternate +5 and -4 and y rises by 1, so the outline creeps along slowly. With
    // 30000 points it ends at x 15004 and y 29999, still within signed 16-bit coordinates.
    for (uint16_t i = 0; i < n; ++i) g.i16(i == 0 ? 0 : (i % 2 ? 5 : -4));
    for (uint16_t i = 0; i < n; ++i) g.i16(i == 0 ? 0 : 1);
    while (g.size() % 4) g.u8(0);
    return g.take();
  };
  Bytes triangle = simple_glyph(3);
  Bytes polygon = simple_glyph(points);
  BeWriter glyf, loca, hmtx;
  // loca holds one offset more than there are glyphs. The two zeros are the start and end of the
  // empty .notdef; each turn of the loop then adds the end of one glyph.
  loca.u32(0).u32(0);  // .notdef: empty
  for (uint32_t g = 1; g < num_glyphs; ++g) {
    glyf.bytes(g == 1 ? polygon : triangle);
    loca.u32(static_cast<uint32_t>(glyf.size()));
  }
  // Only the first entry has an advance, 500; the others are bare side bearings, which in hmtx
  // share the last advance given.
  hmtx.u16(500).i16(0);
  for (uint32_t g = 1; g < num_glyphs; ++g) hmtx.i16(0);
  // The cmap group ends at 0x10000 + num_glyphs - 2 because glyph 0 is left out: with 0xFFFF
  // glyphs it runs to U+1FFFD, which maps to glyph 0xFFFE.
  return SfntBuilder()
      .set_table("head", head_table(1000, 1))
      .set_table("hhea", hhea_table())
      .set_table("maxp", maxp_table(num_glyphs, true))
      .set_table("hmtx", hmtx.take())
      .set_table("loca", loca.take())
      .set_table("glyf", glyf.take())
      .set_table("cmap", cmap_table({{3, 10, cmap_format12({{0x10000, 0x10000u + num_glyphs - 2, 1}})}}))
      .build();
}

// Hostile sizes end with an answer, not a crash or a stall (there is no
// timing here; the run time of the suite shows a stall).
TEST(HostileFonts, ManyGlyphsAndLongOutlines) {
  Bytes font = glyf_font(0xFFFF, 30000);
  std::unique_ptr<ShapingFace> face = open_shaping_face(font, 0, {});
  ASSERT_TRUE(face);
  EXPECT_EQ(face->num_glyphs(), 0xFFFF);
  ASSERT_TRUE(face->glyph_box(1));
  // The polygon must hash differently from the triangles, or it would fall into their group and be
  // left out of the list as well.
  EXPECT_NE(glyph_outline_hash(*face, 1), glyph_outline_hash(*face, 2));
  // 65,533 triangles share one outline and are left out: the list is the
  // long polygon.
  EXPECT_EQ(glyph_ids(build_glyph_list(*face)), std::vector<uint16_t>{1});
  ShapedSample s = layout_sample(*face, DefaultPangram, true);
  EXPECT_EQ(s.mode, ShapeMode::kGlyphList);
  // The font maps no ASCII letter, but the blanks of the pangram are not counted as missing, so
  // the flag stays false.
  EXPECT_FALSE(s.all_missing);
  // U+10000 and U+10001 map to glyphs 1 and 2, so this typed text has nothing missing and comes
  // back as it is.
  expect_sample(layout_sample(*face, "\xF0\x90\x80\x80\xF0\x90\x80\x81", false),
                {"\xF0\x90\x80\x80\xF0\x90\x80\x81"});
}

// Bytes flipped all over small fonts (GSUB, GPOS, cmap, glyf included):
// every step still answers.
TEST(HostileFonts, DamagedFixtures) {
  for (const char* name : {"latin.ttf", "symbol.ttf", "colour.ttf", "smallcaps_exp.ttf"}) {
    Bytes original = read_file_bytes(std::string(VT_FIXTURE_DIR) + "/shaping/" + name);
    ASSERT_FALSE(original.empty()) << name;
    // A fixed seed, restarted for each font, makes the damage the same on every run; the font name
    // and round in the trace are enough to reproduce a failure.
    uint32_t seed = 12345;
    const std::vector<AxisSetting> axes = {{"wght", 700}};
    for (int round = 0; round < 60; ++round) {
      SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
      Bytes damaged = original;
      for (int flip = 0; flip < 20; ++flip) {
        seed = seed * 1103515245 + 12345;
        // The position skips the generator's low 8 bits, which repeat after short periods. The `|
        // 1` keeps the mask from being zero, so each flip changes its byte.
        damaged[(seed >> 8) % damaged.size()] ^= static_cast<uint8_t>(seed >> 24 | 1);
      }
      std::unique_ptr<ShapingFace> face = open_shaping_face(damaged, 0, axes);
      // Refusing a damaged font is a valid answer; only faces that open go through the steps
      // below.
      if (!face) continue;
      ShapedSample sample = layout_sample(*face, DefaultPangram, true);
      // However the tables are damaged, a sample must stay within 4096 glyphs. The calls after it
      // have no expected result and only need to return.
      EXPECT_LE(sample.glyphs.size(), 4096u);
      layout_sample(*face, "Hello \xD0\x96", false);
      shape_in_mode(*face, "abc", ShapeMode::kLegacyCmap, true, {});
      build_glyph_list(*face);
    }
  }
}

}  // namespace
}  // namespace glyphbase
