/*
 * Checks which script bits a face gets from its cmap, which script is chosen as primary, and how
 * script keys are looked up. The coverage tests take the probe characters from ScriptTable itself,
 * build a font that maps a chosen part of them, and run covered_scripts on the opened face. The
 * counts written in the tests therefore have to follow any change to the table's probe strings.
 * The primary script and lookup tests need no font.
 */
#include "glyphbase/scan/script_coverage.h"

#include <gtest/gtest.h>

#include "glyphbase/sfnt/sfnt_reader.h"
#include "glyphbase/util/utf8.h"
#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// Decodes the row's UTF-8 probe string. next_code_point moves pos forward itself, which is why the
// loop has no increment.
std::u32string coverage_of(const ScriptInfo& row) {
  std::u32string points;
  for (size_t pos = 0; pos < row.coverage.size();) points += next_code_point(row.coverage, pos);
  return points;
}

uint64_t scripts_of(const Bytes& cmap) {
  Bytes bytes = SfntBuilder::minimal().set_table("cmap", cmap).build();
  Result<SfntFace> face = SfntFace::open(bytes, 0);
  // An ASSERT can't be used in a function that returns a value, so the failure is recorded here
  // and the next line avoids dereferencing a failed result.
  EXPECT_TRUE(face.is_ok());
  return face.is_ok() ? covered_scripts(*face) : 0;
}

// Maps each given point to glyph 1 in a single Windows Unicode subtable, so whether a probe counts
// depends only on its being in the list.
uint64_t scripts_mapping(std::u32string_view points) {
  return scripts_of(cmap_table({{3, 1, cmap_format4(map_to_glyph_1(points), true)}}));
}

TEST(ScriptCoverage, ThresholdIsNinetyFivePercentPerRow) {
  struct Row {
    const char* key;
    size_t count;
    size_t fewest_passing;
  };
  // Key, number of probes and the fewest that reach 95 %. For Latin, 49 of 52 is 0.942 and 50 of
  // 52 is 0.962, so 50 is the least. Korean has 16 probes, and as 15 of 16 is only 0.9375 it can't
  // miss any.
  const Row rows[kScriptCount] = {
      {"latin", 52, 50},     {"latin-ext", 56, 54}, {"vietnamese", 90, 86}, {"greek", 48, 46},
      {"cyrillic", 64, 61},  {"devanagari", 52, 50}, {"bengali", 41, 39},   {"gujarati", 42, 40},
      {"gurmukhi", 40, 38},  {"tamil", 31, 30},     {"telugu", 44, 42},     {"kannada", 44, 42},
      {"malayalam", 44, 42}, {"arabic", 28, 27},    {"hebrew", 22, 21},     {"thai", 41, 39},
      {"japanese", 23, 22},  {"chinese", 30, 29},   {"korean", 16, 16},     {"armenian", 38, 37},
      {"georgian", 33, 32},  {"ethiopic", 34, 33},  {"sinhala", 48, 46},    {"odia", 41, 39},
  };
  for (size_t bit = 0; bit < kScriptCount; ++bit) {
    const ScriptInfo& info = ScriptTable[bit];
    SCOPED_TRACE(info.key);
    EXPECT_EQ(info.key, rows[bit].key);
    EXPECT_EQ(info.bit, bit);
    std::u32string points = coverage_of(info);
    ASSERT_EQ(points.size(), rows[bit].count);
    const uint64_t mask = uint64_t{1} << bit;
    // The probes missed are the last ones, so the set bit depends on the count only.
    std::u32string_view view = points;
    // Comparing with the whole mask also shows that one row's probes don't set another row's bit.
    EXPECT_EQ(scripts_mapping(view), mask);
    EXPECT_EQ(scripts_mapping(view.substr(0, rows[bit].fewest_passing)), mask);
    EXPECT_EQ(scripts_mapping(view.substr(0, rows[bit].fewest_passing - 1)), 0u);
  }
}

TEST(ScriptCoverage, UnmappedAndGlyphZeroProbesDoNotCount) {
  // Korean suits this test because a single missed probe clears its bit.
  std::u32string korean = coverage_of(ScriptTable[18]);
  std::map<uint32_t, uint16_t> map = map_to_glyph_1(korean);
  EXPECT_EQ(scripts_of(cmap_table({{0, 3, cmap_format4(map)}})), uint64_t{1} << 18);
  // The character stays in the cmap but points to glyph 0, which has to count the same as not
  // being mapped.
  map[korean[5]] = 0;
  EXPECT_EQ(scripts_of(cmap_table({{0, 3, cmap_format4(map)}})), 0u);
  // Only a Windows symbol subtable: nothing covered.
  EXPECT_EQ(scripts_of(cmap_table({{3, 0, cmap_format4(map_to_glyph_1(korean))}})), 0u);
  // Probes found in a later Unicode subtable (groups in code point order).
  std::vector<CmapGroup> groups;
  // One group per character, all giving glyph 9. Iterating the std::map yields the rising order
  // that format 12 requires.
  for (const auto& [cp, glyph] : map_to_glyph_1(korean)) groups.push_back({cp, cp, 9});
  EXPECT_EQ(scripts_of(cmap_table({{3, 1, cmap_format4({{'a', 1}})}, {3, 10, cmap_format12(groups)}})),
            uint64_t{1} << 18);
}

// The minimal font has no cmap table, so there are no subtables to probe and the result is empty,
// not an error.
TEST(ScriptCoverage, NoCmapCoversNothing) {
  Bytes bytes = SfntBuilder::minimal().build();
  Result<SfntFace> face = SfntFace::open(bytes, 0);
  ASSERT_TRUE(face.is_ok());
  EXPECT_EQ(covered_scripts(*face), 0u);
}

TEST(ScriptCoverage, PrimaryScript) {
  auto bits = [](std::initializer_list<int> list) {
    uint64_t set = 0;
    for (int b : list) set |= uint64_t{1} << b;
    return set;
  };
  struct Case {
    uint64_t scripts;
    uint8_t primary;
  };
  // The order isn't the numeric one: 17 wins over 16 and 23 over 22, yet 19 over 20. With all bits
  // set, Devanagari at 5 wins as the first in the order, and bits beyond the table are ignored.
  const Case cases[] = {
      {0, 255},
      {bits({0, 1, 4}), 0},        // Latin, Latin Extended, Cyrillic
      {bits({0, 5}), 5},           // Latin, Devanagari
      {bits({17, 16}), 17},        // Chinese, Japanese
      {bits({18, 17, 16}), 18},    // Korean, Chinese, Japanese
      {bits({23, 22}), 23},        // Odia before Sinhala
      {bits({22, 18}), 22},        // Sinhala before Korean
      {bits({21, 0}), 21},         // Ethiopic before Latin
      {bits({20}), 20},
      {bits({19, 20}), 19},
      {bits({13, 14, 15}), 13},
      {~uint64_t{0}, 5},
      {bits({24, 40}), 255},       // no row of the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scripts);
    EXPECT_EQ(pick_primary_script(c.scripts), c.primary);
  }
}

// Keys must match exactly: a different case, a trailing space, a prefix or an empty key finds
// nothing.
TEST(ScriptCoverage, FindScript) {
  struct Case {
    const char* key;
    int bit;  // -1: none
  };
  const Case cases[] = {
      {"latin", 0}, {"latin-ext", 1}, {"odia", 23}, {"Latin", -1}, {"latin ", -1}, {"", -1}, {"lat", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ScriptInfo* info = find_script(c.key);
    if (c.bit < 0) {
      EXPECT_EQ(info, nullptr);
    } else {
      // Stops the test before a null result would be dereferenced on the next line.
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->bit, c.bit);
    }
  }
}

}  // namespace
}  // namespace glyphbase
