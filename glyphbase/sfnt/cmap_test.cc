#include "glyphbase/sfnt/cmap.h"

#include <gtest/gtest.h>

#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

Bytes format0() {
  BeWriter w;
  w.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) w.u8(i >= 'A' && i <= 'Z' ? static_cast<uint8_t>(i - 'A' + 1) : 0);
  return w.take();  // 26 mapped bytes
}

// Single bytes 0x20..0x7E through subheader 0 (glyphs 1..95); 0x8140..0x8149
// through subheader 1 (glyphs 1..10 plus delta 100); high byte 0xFF from low
// byte 0xF0 on, 32 entries of which 16 stay within 0xFFFF.
Bytes format2() {
  BeWriter w;
  w.u16(2).u16(0).u16(0);
  for (int high = 0; high < 256; ++high) w.u16(high == 0x81 ? 8 : high == 0xFF ? 16 : 0);
  w.u16(0x20).u16(0x5F).i16(0).u16(542 - 524);
  w.u16(0x40).u16(10).i16(100).u16(732 - 532);
  w.u16(0xF0).u16(0x20).i16(0).u16(752 - 540);
  for (int i = 0; i < 0x5F; ++i) w.u16(static_cast<uint16_t>(i + 1));
  for (int i = 0; i < 10; ++i) w.u16(static_cast<uint16_t>(i + 1));
  for (int i = 0; i < 0x20; ++i) w.u16(7);
  return w.take();
}

Bytes format6(uint16_t first, uint16_t count) {
  BeWriter w;
  w.u16(6).u16(0).u16(0).u16(first).u16(count);
  for (uint16_t i = 0; i < count; ++i) w.u16(static_cast<uint16_t>(i + 1));
  return w.take();
}

Bytes format10(uint32_t first, uint32_t count) {
  BeWriter w;
  w.u16(10).u16(0).u32(0).u32(0).u32(first).u32(count);
  for (uint32_t i = 0; i < count; ++i) w.u16(static_cast<uint16_t>(i + 1));
  return w.take();
}

Bytes format8() {
  BeWriter w;
  w.u16(8).u16(0).u32(0).u32(0).zeros(8192).u32(1).u32(0x10000).u32(0x10010).u32(1);
  return w.take();
}

Bytes format14() {
  BeWriter w;
  w.u16(14).u32(21).u32(1).u8(0).u16(0xFE0F).u32(0).u32(0);
  return w.take();
}

// Segments a..a, the final FFFF segment, then b..z, which is not counted.
Bytes format4_segment_after_final() {
  BeWriter w;
  w.u16(4).u16(0).u16(0).u16(6).u16(0).u16(0).u16(0);
  w.u16('a').u16(0xFFFF).u16('z').u16(0);
  w.u16('a').u16(0xFFFF).u16('b');
  w.u16(0).u16(1).u16(0).u16(0).u16(0).u16(0);
  return w.take();
}

std::map<uint32_t, uint16_t> sample_map() {
  std::map<uint32_t, uint16_t> map;
  for (uint32_t cp = 'a'; cp <= 'z'; ++cp) map[cp] = static_cast<uint16_t>(cp - 'a' + 3);
  map[0x410] = 40;
  map[0x411] = 90;  // breaks the delta run
  map[0x20AC] = 0;  // mapped to glyph 0: still counted by format 4
  return map;
}

TEST(Cmap, CodePointsCountedPerFormat) {
  struct Case {
    const char* name;
    uint16_t platform, encoding;
    Bytes body;
    uint32_t chars;
  };
  const Case cases[] = {
      {"format 0", 0, 3, format0(), 26},
      {"format 2", 3, 1, format2(), 95 + 10 + 16},
      {"format 4, idDelta", 3, 1, cmap_format4(sample_map()), 29},
      {"format 4, glyphIdArray", 3, 1, cmap_format4(sample_map(), true), 29},
      {"format 4, end below start", 3, 1,
       [] {
         Bytes b = cmap_format4({{'a', 1}, {'c', 2}});  // segments a, c, FFFF
         patch_u16(b, 14 + 2, 'b');                     // second segment c..b
         return b;
       }(),
       1},
      {"format 4, segments after the final one", 3, 1, format4_segment_after_final(), 1},
      {"format 6 stops at 0xFFFF", 0, 3, format6(0xFFF0, 0x20), 16},
      {"format 8 counts none", 0, 3, format8(), 0},
      {"format 10 stops at 2^32", 0, 4, format10(0xFFFFFFF0, 0x20), 16},
      {"format 12", 3, 10, cmap_format12({{0x20, 0x7E, 1}, {0x1F600, 0x1F64F, 200}, {5, 4, 1}}), 175},
      {"format 12 spanning every code saturates", 3, 10,
       cmap_format12({{0, 0xFFFFFFFF, 0}, {0, 9, 0}}), UINT32_MAX},
      {"format 13", 0, 6, cmap_format12({{0x4E00, 0x9FFF, 5}}, 13), 0x5200},
      {"format 14 counts none", 0, 5, format14(), 0},
      {"Windows symbol", 3, 0, cmap_format4(sample_map()), 0},
      {"Windows 10 in format 4", 3, 10, cmap_format4(sample_map()), 0},
      {"Macintosh", 1, 0, format0(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table = cmap_table({{c.platform, c.encoding, c.body}});
    Cmap cmap{ByteView(table)};
    ASSERT_EQ(cmap.subtables().size(), 1u);
    EXPECT_EQ(cmap.unicode_char_count(), c.chars);
  }
}

TEST(Cmap, GlyphOfACharacterPerFormat) {
  struct Case {
    const char* name;
    Bytes body;
    char32_t cp;
    uint16_t glyph;
  };
  const Case cases[] = {
      {"format 0", format0(), 'C', 3},
      {"format 0 past 255", format0(), 0x141, 0},
      {"format 2 single byte", format2(), 'A', 0x21 + 1},
      {"format 2 two bytes", format2(), 0x8145, 6 + 100},
      {"format 2 lead byte alone", format2(), 0x81, 0},
      {"format 2 unknown lead", format2(), 0x8245, 0},
      {"format 4 delta", cmap_format4(sample_map()), 'c', 5},
      {"format 4 array", cmap_format4(sample_map(), true), 'c', 5},
      {"format 4 array, second run", cmap_format4(sample_map(), true), 0x411, 90},
      {"format 4 gap", cmap_format4(sample_map()), 'A', 0},
      {"format 4 above the BMP", cmap_format4(sample_map()), 0x10061, 0},
      {"format 6", format6(0x100, 4), 0x102, 3},
      {"format 6 past the entries", format6(0x100, 4), 0x104, 0},
      {"format 10", format10(0x10000, 3), 0x10002, 3},
      {"format 12", cmap_format12({{0x20, 0x7E, 1}, {0x1F600, 0x1F64F, 200}}), 0x1F601, 201},
      {"format 12 between groups", cmap_format12({{0x20, 0x7E, 1}, {0x1F600, 0x1F64F, 200}}), 0x7F, 0},
      {"format 12 past glyph 65535", cmap_format12({{0x20, 0x7E, 0xFFFF}}), 0x21, 0},
      {"format 13", cmap_format12({{0x4E00, 0x9FFF, 5}}, 13), 0x6211, 5},
      {"format 8 maps nothing", format8(), 0x10001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table = cmap_table({{0, 3, c.body}});
    EXPECT_EQ(Cmap{ByteView(table)}.glyph_index(c.cp), c.glyph);
  }
}

TEST(Cmap, SubtableOrderAndReadability) {
  Bytes small = cmap_format4({{'a', 1}});
  Bytes rich = cmap_format4(sample_map());
  Bytes unknown_format = {0, 7, 0, 0, 0, 0, 0, 0};
  Bytes format4_cut = rich;
  patch_u16(format4_cut, 6, 0xFFFE);  // segCountX2 past the table
  Bytes format12_huge = cmap_format12({{0x20, 0x7E, 1}});
  patch_u32(format12_huge, 12, 0xFFFFFFFF);  // numGroups past the table
  struct Case {
    const char* name;
    std::vector<CmapSubtableDef> subtables;
    size_t readable;
    uint32_t chars;
  };
  const Case cases[] = {
      {"richest wins", {{3, 1, small}, {0, 3, rich}}, 2, 29},
      {"unknown format stops", {{3, 1, small}, {3, 1, unknown_format}, {0, 3, rich}}, 1, 1},
      {"cut format 4 stops", {{3, 1, format4_cut}, {0, 3, rich}}, 0, 0},
      {"huge numGroups stops", {{3, 10, format12_huge}, {3, 1, small}}, 0, 0},
      {"symbol before Unicode", {{3, 0, rich}, {3, 1, small}}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table = cmap_table(c.subtables);
    Cmap cmap{ByteView(table)};
    EXPECT_EQ(cmap.subtables().size(), c.readable);
    EXPECT_EQ(cmap.unicode_char_count(), c.chars);
  }

  // An encoding record whose offset lies past the table ends the list.
  Bytes table = cmap_table({{3, 1, small}, {3, 1, rich}});
  patch_u32(table, 4 + 8 + 4, 0x7FFFFFFF);
  EXPECT_EQ(Cmap{ByteView(table)}.subtables().size(), 1u);
  // A record count beyond the table stops at the table end.
  table = cmap_table({{3, 1, small}});
  patch_u16(table, 2, 0xFFFF);
  EXPECT_EQ(Cmap{ByteView(table)}.subtables().size(), 1u);
}

TEST(Cmap, LookupSkipsSymbolSubtablesAndGlyphZero) {
  Bytes symbol = cmap_format4({{'A', 9}});
  Bytes zero = cmap_format4({{'A', 0}, {'B', 2}});
  Bytes unicode = cmap_format4({{'A', 4}});
  Bytes table = cmap_table({{3, 0, symbol}, {3, 1, zero}, {0, 3, unicode}});
  Cmap cmap{ByteView(table)};
  EXPECT_EQ(cmap.glyph_index('A'), 4);
  EXPECT_EQ(cmap.glyph_index('B'), 2);
  EXPECT_EQ(cmap.glyph_index('C'), 0);
}

TEST(Cmap, RecordsVisitedAreCapped) {
  // Many records sharing one large subtable: only the first kMaxSubtables are
  // visited and the shared subtable is counted once.
  std::vector<CmapGroup> groups;
  for (uint32_t i = 0; i < 1000; ++i) groups.push_back({i * 4, i * 4 + 1, 1});
  Bytes sub = cmap_format12(groups);
  BeWriter w;
  w.u16(0).u16(0xFFFF);
  uint32_t offset = 4 + 8 * 0xFFFF;
  for (int i = 0; i < 0xFFFF; ++i) w.u16(3).u16(10).u32(offset);
  w.bytes(sub);
  Bytes table = w.take();
  Cmap cmap{ByteView(table)};
  EXPECT_EQ(cmap.subtables().size(), Cmap::kMaxSubtables);
  EXPECT_EQ(cmap.unicode_char_count(), 2000u);
}

}  // namespace
}  // namespace glyphbase

namespace glyphbase {
namespace {

// Enumeration agrees with the count and with the lookup, and stops on request.
TEST(Cmap, MappingsEnumeratedAsCounted) {
  struct Case {
    const char* name;
    Bytes body;
    uint32_t count;
    char32_t first;
  };
  const Case cases[] = {
      {"format 0", format0(), 26, 'A'},
      {"format 2", format2(), 95 + 10 + 16, 0x20},
      {"format 4, idDelta", cmap_format4(sample_map()), 29, 'a'},
      {"format 4, glyphIdArray", cmap_format4(sample_map(), true), 29, 'a'},
      {"format 4, segments after the final one", format4_segment_after_final(), 1, 'a'},
      {"format 6 stops at 0xFFFF", format6(0xFFF0, 0x20), 16, 0xFFF0},
      {"format 8", format8(), 0, 0},
      {"format 10 stops at 2^32", format10(0xFFFFFFF0, 0x20), 16, 0xFFFFFFF0},
      {"format 12", cmap_format12({{0x20, 0x7E, 1}, {0x1F600, 0x1F64F, 200}, {5, 4, 1}}), 175, 0x20},
      {"format 13", cmap_format12({{0x4E00, 0x9FFF, 5}}, 13), 0x5200, 0x4E00},
      {"format 14", format14(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table = cmap_table({{3, 1, c.body}});
    Cmap cmap{ByteView(table)};
    ASSERT_EQ(cmap.subtables().size(), 1u);
    const CmapSubtable& sub = cmap.subtables()[0];
    uint32_t visited = 0;
    char32_t first = 0;
    sub.for_each_mapping([&](char32_t cp, uint16_t glyph) {
      if (visited++ == 0) first = cp;
      EXPECT_EQ(glyph, sub.glyph_index(cp)) << std::hex << uint32_t{cp};
      return true;
    });
    EXPECT_EQ(visited, c.count);
    EXPECT_EQ(visited, sub.code_point_count());
    EXPECT_EQ(first, c.first);
  }

  // A group of 2^32 code points is visited only as far as the caller asks.
  Bytes table = cmap_table({{3, 10, cmap_format12({{0, 0xFFFFFFFF, 7}}, 13)}});
  Cmap cmap{ByteView(table)};
  uint32_t visited = 0;
  cmap.subtables()[0].for_each_mapping([&](char32_t, uint16_t glyph) {
    EXPECT_EQ(glyph, 7);
    return ++visited < 1000;
  });
  EXPECT_EQ(visited, 1000u);
}

// The ranges of each format, and the walk stays within them: every code it
// visits lies in a range, in range order, and (but for format 0, whose range
// holds its unmapped bytes too) the ranges hold as many codes as it visits.
TEST(Cmap, RangesPerFormatHoldTheWalk) {
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  struct Case {
    const char* name;
    Bytes body;
    Ranges ranges;  // empty: only the agreement is checked
    size_t count;
  };
  Bytes end_below_start = cmap_format4({{'a', 1}, {'c', 2}});
  patch_u16(end_below_start, 14 + 2, 'b');  // second segment c..b
  const Case cases[] = {
      {"format 0", format0(), {{0, 255}}, 1},
      {"format 2", format2(), {}, 95 + 2},
      {"format 4, idDelta", cmap_format4(sample_map()),
       {{'a', 'z'}, {0x410, 0x410}, {0x411, 0x411}, {0x20AC, 0x20AC}}, 4},
      {"format 4, glyphIdArray", cmap_format4(sample_map(), true), {{'a', 'z'}, {0x410, 0x411}, {0x20AC, 0x20AC}}, 3},
      {"format 4, end below start", end_below_start, {{'a', 'a'}}, 1},
      {"format 4, segments after the final one", format4_segment_after_final(), {{'a', 'a'}}, 1},
      {"format 6 stops at 0xFFFF", format6(0xFFF0, 0x20), {{0xFFF0, 0xFFFF}}, 1},
      {"format 6 without entries", format6(0x20, 0), {}, 0},
      {"format 8", format8(), {}, 0},
      {"format 10 stops at 2^32", format10(0xFFFFFFF0, 0x20), {{0xFFFFFFF0, 0xFFFFFFFF}}, 1},
      {"format 12 skips a group whose start is above its end",
       cmap_format12({{0x20, 0x7E, 1}, {0x1F600, 0x1F64F, 200}, {5, 4, 1}}), {{0x20, 0x7E}, {0x1F600, 0x1F64F}}, 2},
      {"format 13", cmap_format12({{0x4E00, 0x9FFF, 5}}, 13), {{0x4E00, 0x9FFF}}, 1},
      {"format 14", format14(), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table = cmap_table({{3, 1, c.body}});
    Cmap cmap{ByteView(table)};
    ASSERT_EQ(cmap.subtables().size(), 1u);
    const CmapSubtable& sub = cmap.subtables()[0];
    std::vector<CodePointRange> ranges = sub.code_point_ranges();
    ASSERT_EQ(ranges.size(), c.count);
    if (!c.ranges.empty()) {
      Ranges got;
      for (const CodePointRange& r : ranges) got.emplace_back(r.first, r.last);
      EXPECT_EQ(got, c.ranges);
    }
    uint64_t codes = 0;
    for (const CodePointRange& r : ranges) codes += uint64_t{r.last} - r.first + 1;
    size_t at = 0;
    uint64_t visited = 0;
    sub.for_each_mapping([&](char32_t cp, uint16_t) {
      while (at < ranges.size() && cp > ranges[at].last) ++at;
      EXPECT_TRUE(at < ranges.size() && cp >= ranges[at].first) << std::hex << uint32_t{cp};
      ++visited;
      return true;
    });
    if (sub.format != 0) EXPECT_EQ(codes, visited);
  }
}

// Format 4 takes the first segment whose end is not below the code, and maps
// the code only when that segment starts at or before it: a later segment
// that overlaps it is not consulted.
TEST(Cmap, Format4LookupTakesTheFirstSegmentEndingAtOrAfterTheCode) {
  Bytes body = cmap_format4({{'b', 1}, {'c', 2}, {'x', 3}});  // segments b..c, x, FFFF
  patch_u16(body, 16 + 2 * 3 + 2, 'a');                       // second segment a..x
  Bytes table = cmap_table({{3, 1, body}});
  Cmap cmap{ByteView(table)};
  EXPECT_EQ(cmap.glyph_index('a'), 0);  // the first segment ends at c, starts at b
  EXPECT_EQ(cmap.glyph_index('c'), 2);
  EXPECT_EQ(cmap.glyph_index('d'), static_cast<uint16_t>('d' + 3 - 'x'));  // a..x, its idDelta
  EXPECT_EQ(cmap.glyph_index('x'), 3);
}

}  // namespace
}  // namespace glyphbase
