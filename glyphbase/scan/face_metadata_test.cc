#include "glyphbase/scan/face_metadata.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// Builds the font and describes its face 0; the font must open.
FaceInfo describe(const SfntBuilder& builder) {
  Bytes bytes = builder.build();
  Result<SfntFace> face = SfntFace::open(bytes, 0);
  EXPECT_TRUE(face.is_ok()) << face.message();
  return face.is_ok() ? extract_face_info(*face, 0) : FaceInfo{};
}

SfntBuilder with_names(const std::vector<NameEntry>& records) {
  return std::move(SfntBuilder::minimal().set_table("name", name_table(records)));
}

NameEntry win(uint16_t id, std::string text, uint16_t language = 0x409) {
  return {3, 1, language, id, std::move(text)};
}
NameEntry uni(uint16_t id, std::string text) { return {0, 3, 0, id, std::move(text)}; }
NameEntry mac(uint16_t id, std::string text) { return {1, 0, 0, id, std::move(text)}; }
NameEntry raw(uint16_t id, Bytes bytes) { return {3, 1, 0x409, id, "", std::move(bytes)}; }

TEST(ReadName, SelectionRules) {
  struct Case {
    const char* name;
    std::vector<NameEntry> records;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"en-US after Unicode", {uni(1, "Uni"), win(1, "En")}, "En"},
      {"en-US before Unicode", {win(1, "En"), uni(1, "Uni")}, "En"},
      {"first en-US of two", {win(1, "First"), win(1, "Second")}, "First"},
      {"last of two Unicode", {uni(1, "One"), uni(1, "Two")}, "Two"},
      {"Unicode replaces other Windows", {win(1, "De", 0x407), uni(1, "Uni")}, "Uni"},
      {"other Windows does not replace", {uni(1, "Uni"), win(1, "De", 0x407)}, "Uni"},
      {"first other Windows", {win(1, "De", 0x407), win(1, "Fr", 0x40C)}, "De"},
      {"Macintosh only", {mac(1, "Mac")}, std::nullopt},
      {"Windows symbol encoding has text", {{3, 0, 0x409, 1, "Sym"}}, "Sym"},
      {"Windows encoding 10 has none", {{3, 10, 0x409, 1, "Wide"}}, std::nullopt},
      {"other name ID", {win(2, "Bold")}, std::nullopt},
      {"blank text skipped", {win(1, " \t"), win(1, "Next")}, "Next"},
      {"spaces and NULs skipped", {win(1, std::string(" \0 \0", 4)), uni(1, "Next")}, "Next"},
      {"white space trimmed before NULs", {win(1, std::string("\0 A \0", 5))}, " A "},
      {"Unicode white space", {win(1, "\u3000Name\u00A0")}, "Name"},
      {"supplementary plane", {win(1, "\U0001D538x")}, "\U0001D538x"},
      {"unpaired surrogate skipped", {raw(1, {0xD8, 0x00, 0x00, 'A'}), uni(1, "Ok")}, "Ok"},
      {"lone low surrogate skipped", {raw(1, {0x00, 'A', 0xDC, 0x00})}, std::nullopt},
      {"odd trailing byte ignored", {raw(1, {0, 'A', 0, 'B', 0x20})}, "AB"},
      {"impossible platform hides the rest", {{7, 1, 0x409, 1, "X"}, win(1, "En")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = with_names(c.records).build();
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    ASSERT_TRUE(face.is_ok());
    EXPECT_EQ(read_name(*face, 1), c.text);
  }
}

TEST(ExtractFaceInfo, NameFieldsAndFallbacks) {
  struct Case {
    const char* name;
    std::vector<NameEntry> records;
    const char* family;
    const char* style;
  };
  const Case cases[] = {
      {"typographic names first",
       {win(1, "Legacy"), win(2, "Bold"), win(16, "Family"), win(17, "Semibold")}, "Family", "Semibold"},
      {"legacy names", {win(1, "Legacy"), win(2, "Bold")}, "Legacy", "Bold"},
      {"family from full name", {mac(1, "Mac"), mac(16, "Mac"), win(4, "Full Name"), win(6, "PS")},
       "Full Name", "Regular"},
      {"family from PostScript name", {mac(1, "Mac"), win(6, "PS-Name")}, "PS-Name", "Regular"},
      {"Macintosh records only", {mac(1, "Mac"), mac(2, "Bold"), mac(4, "Full")}, "(Unnamed)", "Regular"},
      {"no name table", {}, "(Unnamed)", "Regular"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaceInfo info = describe(with_names(c.records));
    EXPECT_EQ(info.family, c.family);
    EXPECT_EQ(info.style, c.style);
  }

  FaceInfo info = describe(with_names({win(0, "(c) Someone"), win(4, "Full"), win(5, "Version 1.0"),
                                       win(6, "PS"), win(8, "Foundry"), win(9, "Designer"),
                                       win(13, "Licence"), win(14, "https://licence"), mac(3, "Unique")}));
  EXPECT_EQ(info.copyright, "(c) Someone");
  EXPECT_EQ(info.full_name, "Full");
  EXPECT_EQ(info.version, "Version 1.0");
  EXPECT_EQ(info.postscript, "PS");
  EXPECT_EQ(info.foundry, "Foundry");
  EXPECT_EQ(info.designer, "Designer");
  EXPECT_EQ(info.license, "Licence");
  EXPECT_EQ(info.license_url, "https://licence");
  EXPECT_EQ(info.family, "Full");
}

TEST(ExtractFaceInfo, DefaultsWithoutOptionalTables) {
  FaceInfo info = describe(SfntBuilder::minimal(12));
  EXPECT_EQ(info.family, "(Unnamed)");
  EXPECT_EQ(info.style, "Regular");
  EXPECT_EQ(info.weight, 400);
  EXPECT_EQ(info.width, 5);
  EXPECT_FALSE(info.italic);
  EXPECT_FALSE(info.mono);
  EXPECT_FALSE(info.variable);
  EXPECT_TRUE(info.axes.empty());
  EXPECT_EQ(info.instances, 0);
  EXPECT_EQ(info.glyphs, 12);
  EXPECT_EQ(info.chars, 0u);
  EXPECT_EQ(info.scripts, 0u);
  EXPECT_EQ(info.primary_script, 255);
  EXPECT_EQ(info.outline, kOutlineNone);
  EXPECT_FALSE(info.color);
  EXPECT_EQ(info.fs_type, 0);
  EXPECT_EQ(info.vendor, "");
  EXPECT_EQ(info.category, kSymbol);  // no script covered
}

TEST(ExtractFaceInfo, WeightAndWidth) {
  struct Case {
    std::optional<Os2Fields> os2;
    uint16_t weight, width;
  };
  const Case cases[] = {
      {Os2Fields{.us_weight_class = 7}, 700, 5},
      {Os2Fields{.us_weight_class = 1}, 100, 5},
      {Os2Fields{.us_weight_class = 0}, 400, 5},
      {Os2Fields{.us_weight_class = 50}, 400, 5},
      {Os2Fields{.us_weight_class = 100}, 100, 5},
      {Os2Fields{.us_weight_class = 1000}, 1000, 5},
      {Os2Fields{.us_weight_class = 1200}, 400, 5},
      {Os2Fields{.us_width_class = 0}, 400, 5},
      {Os2Fields{.us_width_class = 1}, 400, 1},
      {Os2Fields{.us_width_class = 9}, 400, 9},
      {Os2Fields{.us_width_class = 10}, 400, 5},
      {Os2Fields{.us_weight_class = 300, .us_width_class = 3, .length = 8}, 300, 3},
      {Os2Fields{.us_weight_class = 300, .us_width_class = 3, .length = 7}, 300, 5},
      {Os2Fields{.us_weight_class = 300, .length = 5}, 400, 5},
      {std::nullopt, 400, 5},
  };
  for (const Case& c : cases) {
    SfntBuilder builder = SfntBuilder::minimal();
    if (c.os2) builder.set_table("OS/2", os2_table(*c.os2));
    SCOPED_TRACE(c.os2 ? "weight " + std::to_string(c.os2->us_weight_class) + " width " +
                             std::to_string(c.os2->us_width_class) + " length " +
                             std::to_string(c.os2->length)
                       : "no OS/2");
    FaceInfo info = describe(builder);
    EXPECT_EQ(info.weight, c.weight);
    EXPECT_EQ(info.width, c.width);
  }
}

TEST(ExtractFaceInfo, ItalicAndMono) {
  constexpr uint16_t kItalic = 1, kOblique = 1 << 9;
  struct Case {
    const char* name;
    std::optional<Os2Fields> os2;
    std::optional<double> italic_angle;  // post table present when set
    bool italic;
  };
  const Case cases[] = {
      {"fsSelection ITALIC", Os2Fields{.fs_selection = kItalic}, std::nullopt, true},
      {"ITALIC in a 63-byte table", Os2Fields{.fs_selection = kItalic, .length = 63}, std::nullopt, false},
      {"italic angle", std::nullopt, -12.0, true},
      {"tiny italic angle", std::nullopt, 1.0 / 65536, true},
      {"upright", Os2Fields{}, 0.0, false},
      {"OBLIQUE, version 3", Os2Fields{.version = 3, .fs_selection = kOblique}, 0.0, false},
      {"OBLIQUE, version 4", Os2Fields{.version = 4, .fs_selection = kOblique}, 0.0, true},
      {"OBLIQUE, version 4, 63 bytes", Os2Fields{.version = 4, .fs_selection = kOblique, .length = 63}, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SfntBuilder builder = SfntBuilder::minimal();
    if (c.os2) builder.set_table("OS/2", os2_table(*c.os2));
    if (c.italic_angle) builder.set_table("post", post_table(*c.italic_angle));
    EXPECT_EQ(describe(builder).italic, c.italic);
  }
  EXPECT_TRUE(describe(SfntBuilder::minimal().set_table("post", post_table(0, true))).mono);
  EXPECT_FALSE(describe(SfntBuilder::minimal().set_table("post", post_table(0, false))).mono);
}

TEST(ExtractFaceInfo, VariationAxesAndInstances) {
  FaceInfo info = describe(SfntBuilder::minimal().set_table(
      "fvar", fvar_table({{"wght", 100, 400, 900}, {"wdth", 75, 50, 125}, {"slnt", -10, 5, 0},
                          {"\xE9xyz", 0.5, 0.5, 0.75}},
                         9)));
  EXPECT_TRUE(info.variable);
  EXPECT_EQ(info.instances, 9);
  struct Expected {
    const char* tag;
    float min, def, max;
  };
  const Expected expected[] = {
      {"wght", 100, 400, 900}, {"wdth", 50, 50, 125}, {"slnt", -10, 5, 5}, {"\u00E9xyz", 0.5, 0.5, 0.75}};
  ASSERT_EQ(info.axes.size(), std::size(expected));
  for (size_t i = 0; i < info.axes.size(); ++i) {
    SCOPED_TRACE(expected[i].tag);
    EXPECT_EQ(info.axes[i].tag, expected[i].tag);
    EXPECT_EQ(info.axes[i].min, expected[i].min);
    EXPECT_EQ(info.axes[i].default_value, expected[i].def);
    EXPECT_EQ(info.axes[i].max, expected[i].max);
  }

  // Named instances without axes: not variable, the instances as declared.
  info = describe(SfntBuilder::minimal().set_table("fvar", fvar_table({}, 4)));
  EXPECT_FALSE(info.variable);
  EXPECT_TRUE(info.axes.empty());
  EXPECT_EQ(info.instances, 4);
  // A raw fvar too short for instanceCount.
  Bytes cut = fvar_table({}, 4);
  cut.resize(13);
  EXPECT_EQ(describe(SfntBuilder::minimal().set_table("fvar", cut)).instances, 0);
}

TEST(ExtractFaceInfo, RawOs2Fields) {
  struct Case {
    const char* name;
    Os2Fields os2;
    uint16_t fs_type;
    uint16_t family_class;
    uint8_t panose_family, panose_serif;
    const char* vendor;
  };
  const Os2Fields full{.fs_type = 8, .s_family_class = 0x0805, .panose_family_type = 2,
                       .panose_serif_style = 11, .ach_vend_id = "ABCD"};
  auto cut = [&](size_t length) { Os2Fields f = full; f.length = length; return f; };
  auto vendor = [&](std::string id) { Os2Fields f = full; f.ach_vend_id = std::move(id); return f; };
  const Case cases[] = {
      {"full table", full, 8, 0x0805, 2, 11, "ABCD"},
      {"32 bytes", cut(32), 8, 0x0805, 0, 0, ""},
      {"33 bytes", cut(33), 8, 0x0805, 2, 0, ""},
      {"61 bytes", cut(61), 8, 0x0805, 2, 11, ""},
      {"9 bytes", cut(9), 0, 0, 0, 0, ""},
      {"vendor trimmed", vendor(std::string(" X\0\0", 4)), 8, 0x0805, 2, 11, "X"},
      {"vendor of NULs and spaces", vendor(std::string("\0 \0 ", 4)), 8, 0x0805, 2, 11, ""},
      {"vendor invalid UTF-8", vendor("\xE2\x82" "A "), 8, 0x0805, 2, 11, "\uFFFDA"},
      {"vendor bad lead byte", vendor("\xFF" "abc"), 8, 0x0805, 2, 11, "\uFFFDabc"},
      {"vendor two-byte character", vendor("\xC3\xA9t\xE9"), 8, 0x0805, 2, 11, "\u00E9t\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = SfntBuilder::minimal().set_table("OS/2", os2_table(c.os2)).build();
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    ASSERT_TRUE(face.is_ok());
    Os2Raw raw = read_os2_raw(*face);
    EXPECT_EQ(raw.fsType, c.fs_type);
    EXPECT_EQ(raw.sFamilyClass, c.family_class);
    EXPECT_EQ(raw.bFamilyType, c.panose_family);
    EXPECT_EQ(raw.bSerifStyle, c.panose_serif);
    EXPECT_EQ(raw.achVendID, std::string(c.vendor, std::char_traits<char>::length(c.vendor)));
    FaceInfo info = extract_face_info(*face, 0);
    EXPECT_EQ(info.fs_type, c.fs_type);
    EXPECT_EQ(info.vendor, raw.achVendID);
  }
}

TEST(ExtractFaceInfo, OutlineKindAndColour) {
  Bytes cff = {1, 0, 4, 4};
  Bytes cff2 = {2, 0, 5, 0, 0};
  struct Case {
    const char* name;
    std::function<void(SfntBuilder&)> edit;
    uint8_t outline;
    bool color;
  };
  const Case cases[] = {
      {"glyf", [](SfntBuilder& b) { b.set_table("glyf", Bytes(4)).set_table("loca", Bytes(18)); },
       kOutlineTrueType, false},
      {"CFF and glyf", [&](SfntBuilder& b) {
         b.set_table("glyf", Bytes(4)).set_table("loca", Bytes(18)).set_table("CFF ", cff);
       }, kOutlineCff, false},
      {"CFF2 and CFF", [&](SfntBuilder& b) { b.set_table("CFF ", cff).set_table("CFF2", cff2); },
       kOutlineCff2, false},
      {"bitmap colour", [](SfntBuilder& b) { b.set_table("CBDT", Bytes(4)).set_table("CBLC", Bytes(8)); },
       kOutlineNone, true},
      {"COLR", [](SfntBuilder& b) { b.set_table("COLR", Bytes(14)); }, kOutlineNone, true},
      {"SVG", [](SfntBuilder& b) { b.set_table("SVG ", Bytes(10)); }, kOutlineNone, true},
      {"sbix", [](SfntBuilder& b) { b.set_table("sbix", Bytes(8)); }, kOutlineNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SfntBuilder builder = SfntBuilder::minimal();
    c.edit(builder);
    FaceInfo info = describe(builder);
    EXPECT_EQ(info.outline, c.outline);
    EXPECT_EQ(info.color, c.color);
  }
}

TEST(ExtractFaceInfo, CharsAndScriptsFromTheCmap) {
  std::map<uint32_t, uint16_t> map;
  for (uint32_t cp = 'A'; cp <= 'Z'; ++cp) map[cp] = 1;
  for (uint32_t cp = 'a'; cp <= 'z'; ++cp) map[cp] = 2;
  for (uint32_t cp = 0x410; cp <= 0x44F; ++cp) map[cp] = 3;
  FaceInfo info = describe(SfntBuilder::minimal().set_table(
      "cmap", cmap_table({{3, 0, cmap_format4({{0xF020, 1}})}, {3, 1, cmap_format4(map)}})));
  EXPECT_EQ(info.chars, 52u + 64u);
  EXPECT_EQ(info.scripts, 0b10001u);  // Latin, Cyrillic
  EXPECT_EQ(info.primary_script, 0);
}

}  // namespace
}  // namespace glyphbase
