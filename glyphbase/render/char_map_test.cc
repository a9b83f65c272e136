/*
 * Builds small fonts in memory, runs compute_char_map on them and compares the entries with
 * expected text or exact positions. boxes_font wraps a given cmap in the other tables a TrueType
 * face needs, char_map unwraps the result, and describe turns it into the string that the case
 * table is matched against. The later tests use cmap groups that claim far more codes than Unicode
 * has, and font files read from VT_FIXTURE_DIR, which the build has to define.
 */
#include "glyphbase/render/char_map.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/file_bytes.h"
#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// A TrueType font of `num_glyphs` glyphs, each a box, except the glyphs in
// `empty` (no outline); `cmap` as given.
Bytes boxes_font(uint16_t num_glyphs, Bytes cmap, std::vector<uint16_t> empty = {0}) {
  BeWriter glyf, loca, hmtx;
  for (uint16_t g = 0; g < num_glyphs; ++g) {
    // The offset is written before the skip below, so an empty glyph shares its offset with the
    // next entry, which TrueType reads as a glyph without an outline.
    loca.u32(static_cast<uint32_t>(glyf.size()));
    hmtx.u16(500).i16(0);
    if (std::find(empty.begin(), empty.end(), g) != empty.end()) continue;
    // One contour: (0,0) (0,700) (500,700) (500,0), on-curve, 16-bit deltas.
    glyf.i16(1).i16(0).i16(0).i16(500).i16(700).u16(3).u16(0);
    for (int i = 0; i < 4; ++i) glyf.u8(1);
    glyf.i16(0).i16(0).i16(500).i16(0);
    glyf.i16(0).i16(700).i16(0).i16(-700);
    // Header 14 bytes, flags 4 and deltas 16 make 34, so these two bring each box to 36.
    glyf.u16(0);  // pad to 4 bytes
  }
  // loca needs one entry more than there are glyphs: the end of the last one.
  loca.u32(static_cast<uint32_t>(glyf.size()));
  BeWriter hhea;
  hhea.u16(1).u16(0).i16(800).i16(-200).i16(0).u16(500);
  // The last field counts the full advance and bearing pairs in hmtx, and the loop above wrote one
  // for each glyph.
  hhea.zeros(22).u16(num_glyphs);
  return SfntBuilder::minimal(num_glyphs)
      .set_table("head", head_table(1000, 1))
      .set_table("maxp", maxp_table(num_glyphs, true))
      .set_table("hhea", hhea.take())
      .set_table("hmtx", hmtx.take())
      .set_table("glyf", glyf.take())
      .set_table("loca", loca.take())
      .set_table("cmap", std::move(cmap))
      .build();
}

// Each entry ends in a space, so the expected strings do too. Past `limit` only the total follows,
// which keeps a failure message on a huge map short.
std::string describe(const std::vector<CharMapEntry>& map, size_t limit = 12) {
  std::ostringstream out;
  for (size_t i = 0; i < map.size() && i < limit; ++i) {
    out << std::hex << "U+" << map[i].code_point << std::dec << "->" << map[i].glyph << ' ';
  }
  if (map.size() > limit) out << "... (" << map.size() << ")";
  return out.str();
}

std::vector<CharMapEntry> char_map(const Bytes& font) {
  RenderResult<std::vector<CharMapEntry>> result = compute_char_map(font, 0);
  EXPECT_TRUE(std::holds_alternative<std::vector<CharMapEntry>>(result));
  // EXPECT_TRUE does not stop the test, so without this return std::get would throw on an error
  // result.
  if (!std::holds_alternative<std::vector<CharMapEntry>>(result)) return {};
  return std::get<std::vector<CharMapEntry>>(result);
}

Bytes format0(const std::map<uint8_t, uint8_t>& map) {
  BeWriter w;
  // Format 0, a length of 262 (6 header bytes and 256 glyph bytes), language 0. Bytes missing from
  // `map` get glyph 0.
  w.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) w.u8(map.count(i) ? map.at(i) : 0);
  return w.take();
}

TEST(CharMapTest, SubtableChoiceAndDrawableGlyphs) {
  struct Case {
    const char* name;
    std::vector<CmapSubtableDef> subtables;
    std::string want;
  };
  const Case cases[] = {
      {"(3,1) and (0,3) disagree: the lowest glyph wins",
       {{3, 1, cmap_format4({{'A', 36}, {'B', 5}})}, {0, 3, cmap_format4({{'A', 40}})}},
       "U+41->36 U+42->5 "},
      {"an empty glyph (space) is left out",
       {{3, 1, cmap_format4({{' ', 3}, {'A', 4}})}},
       "U+41->4 "},
      {"a symbol-only face lists its codes as stored",
       {{3, 0, cmap_format4({{0xF020, 4}, {0xF041, 5}})}},
       "U+f020->4 U+f041->5 "},
      {"Unicode wins over symbol",
       {{3, 1, cmap_format4({{'A', 6}})}, {3, 0, cmap_format4({{0xF041, 5}})}},
       "U+41->6 "},
      {"a Macintosh-only face lists byte codes",
       {{1, 0, format0({{0x41, 7}, {0xC0, 8}, {0x20, 3}})}},
       "U+41->7 U+c0->8 "},
      {"Macintosh is ignored beside Unicode",
       {{1, 0, format0({{0x42, 7}})}, {0, 4, cmap_format12({{0x1F600, 0x1F601, 10}})}},
       "U+1f600->10 U+1f601->11 "},
      {"glyph ids beyond the face are not drawable",
       {{3, 10, cmap_format12({{0x10000, 0x10003, 98}})}},
       "U+10000->98 U+10001->99 "},
  };
  for (const Case& c : cases) {
    // Glyphs run from 0 to 99 with 0 and 3 empty. The codes mapped to glyph 3 therefore drop out,
    // and the group that starts at glyph 98 keeps two of its four codes, since 100 and 101 lie
    // past the face.
    std::vector<CharMapEntry> map = char_map(boxes_font(100, cmap_table(c.subtables), {0, 3}));
    EXPECT_EQ(describe(map), c.want) << c.name;
  }
}

TEST(CharMapTest, HugeGroupsWalkOnlyScalarValuesWithinOneBudget) {
  // A format 13 group from U+D000 to 2^32 - 1 (glyph 5), then a format 12
  // group claiming every 32-bit code (glyph 1 + code: only codes below 299
  // land on glyphs of the face).
  std::vector<CharMapEntry> map = char_map(boxes_font(
      300, cmap_table({{0, 4, cmap_format12({{0xD000, 0xFFFFFFFF, 5}}, 13)},
                       {3, 10, cmap_format12({{0, 0xFFFFFFFF, 1}})}})));
  // 2048 codes before the surrogates and 1056768 after them give 1058816. The exact size check
  // also fails if a code that both groups claim is listed twice.
  size_t scalar_values = (0xD800 - 0xD000) + (0x110000 - 0xE000);
  ASSERT_EQ(map.size(), 299 + scalar_values) << describe(map);
  EXPECT_EQ(map[0].code_point, 0u);
  EXPECT_EQ(map[0].glyph, 1);
  EXPECT_EQ(map[298].code_point, 298u);
  EXPECT_EQ(map[298].glyph, 299);
  EXPECT_EQ(map[299].code_point, 0xD000u);
  EXPECT_EQ(map[299].glyph, 5);
  EXPECT_EQ(map.back().code_point, 0x10FFFFu);
  for (const CharMapEntry& e : map) {
    ASSERT_FALSE(e.code_point >= 0xD800 && e.code_point <= 0xDFFF) << e.code_point;
  }
}

TEST(CharMapTest, RealFaces) {
  struct Case {
    const char* path;
    char32_t present;
    char32_t absent;
  };
  for (Case c : {Case{"fonts/vellum-test.ttf", U'A', U' '},
                 Case{"fonts/vellum-test-cff.otf", U'A', U' '},
                 Case{"fonts/noto-color-emoji-subset.ttf", U'\U0001F600', U' '},
                 Case{"colour/colr-paints.ttf", 0xE000 + 12, 0x41}}) {
    std::vector<uint8_t> bytes = read_file_bytes(std::string(VT_FIXTURE_DIR) + "/" + c.path);
    std::vector<CharMapEntry> map = char_map(bytes);
    auto has = [&](char32_t cp) {
      return std::any_of(map.begin(), map.end(),
                         [cp](const CharMapEntry& e) { return e.code_point == cp; });
    };
    EXPECT_TRUE(has(c.present)) << c.path << ": " << describe(map);
    EXPECT_FALSE(has(c.absent)) << c.path << ": " << describe(map);
    EXPECT_TRUE(std::is_sorted(map.begin(), map.end(), [](const auto& a, const auto& b) {
      return a.code_point < b.code_point;
    }));
  }
  // 64 zero bytes carry no font signature, so the call has to return the error alternative instead
  // of an empty map.
  std::vector<uint8_t> garbage(64, 0);
  EXPECT_TRUE(std::holds_alternative<RenderError>(compute_char_map(garbage, 0)));
}

}  // namespace
}  // namespace glyphbase
