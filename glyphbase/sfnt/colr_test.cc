/*
 * Builds small COLR tables in memory and checks which glyphs ColrTable reports as base glyphs,
 * through version 0 layer records or the version 1 paint list. One table of named cases covers
 * hits, misses and a count larger than the table; tables too short or absent are checked after it.
 */
#include "glyphbase/sfnt/colr.h"

#include <gtest/gtest.h>

#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// Version 1: base glyph records for `layered`, paint records for `painted`.
Bytes colr(std::vector<uint16_t> layered, std::vector<uint16_t> painted, uint16_t version = 1) {
  BeWriter w;
  uint32_t base_offset = 34;
  uint32_t list_offset = base_offset + 6 * static_cast<uint32_t>(layered.size());
  w.u16(version).u16(static_cast<uint16_t>(layered.size())).u32(base_offset).u32(0).u16(0);
  // Below version 1 the list offset is written as 0 although the list still follows, so glyph 5 in
  // v0 must not be found.
  w.u32(version >= 1 ? list_offset : 0).u32(0).u32(0).u32(0).u32(0);
  for (uint16_t g : layered) w.u16(g).u16(0).u16(1);
  w.u32(static_cast<uint32_t>(painted.size()));
  for (uint16_t g : painted) w.u16(g).u32(0);
  return w.take();
}

TEST(Colr, BaseGlyphsOfBothVersions) {
  Bytes v1 = colr({3, 9, 40}, {5, 41, 0xFFFF});
  Bytes v0 = colr({3, 9, 40}, {5}, 0);
  Bytes cut = colr({3, 9, 40}, {}, 0);
  // Ends the table right after the third record, at byte 52, so glyph 40 is the last one readable.
  cut.resize(34 + 3 * 6);
  patch_u16(cut, 2, 0xFFFF);  // numBaseGlyphRecords past the table
  struct Case {
    const char* name;
    const Bytes& table;
    uint16_t glyph;
    bool colour;
  };
  const Case cases[] = {
      {"layer record", v1, 9, true},         {"last layer record", v1, 40, true},
      {"paint record", v1, 41, true},        {"last paint record", v1, 0xFFFF, true},
      {"neither", v1, 4, false},             {"glyph 0", v1, 0, false},
      {"version 0 layers", v0, 3, true},     {"version 0 has no paint list", v0, 5, false},
      {"count past the table is cut", cut, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColrTable(ByteView(c.table)).has_base_glyph(c.glyph), c.colour);
  }
  // One byte less than the 14-byte version 0 header.
  Bytes short_table(13, 0);
  EXPECT_FALSE(ColrTable(ByteView(short_table)).has_base_glyph(0));
  EXPECT_FALSE(ColrTable().has_base_glyph(3));
}

}  // namespace
}  // namespace glyphbase
