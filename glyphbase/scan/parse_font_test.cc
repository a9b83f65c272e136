/*
 * Drives parse_font_file with fonts built in memory, damaged copies of them, fixture files and
 * installed fonts, and checks the faces, the error text and the bounds that come back. Builder
 * helpers make a font, offset helpers find the bytes to patch, and parse hands the result to the
 * parser. The damage tests don't predict each outcome; they pass results to expect_sound, which
 * accepts any well-formed faces or a known reader message. Tables of cases hold the exact
 * expectations, and a scoped trace names the case that failed.
 */
#include "glyphbase/scan/parse_font.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <fstream>
#include <functional>
#include <set>

#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// Uses the overload that hashes the contents itself, with a fixed path and a zero mtime, for tests
// that don't look at those fields.
FileResult parse(const Bytes& bytes) { return parse_font_file("font", bytes.size(), 0, bytes); }

// Gives nullopt when the file can't be opened or read in full, so each caller decides what absence
// means: FixtureFonts fails, the damage test goes on without the file, and InstalledFonts collects
// the path.
std::optional<Bytes> read_file(const std::string& path) {
  // Opening at the end makes tellg give the file size, which sizes the buffer before seeking back
  // to the start.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  Bytes bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return std::nullopt;
  }
  return bytes;
}

// A face with a table of every kind that metadata reads.
SfntBuilder rich_face() {
  SfntBuilder b = SfntBuilder::minimal(4);
  b.set_table("name", name_table({{3, 1, 0x409, 1, "Rich"}, {3, 1, 0x409, 2, "Bold"},
                                  {0, 3, 0, 4, "Rich Bold"}}));
  b.set_table("OS/2", os2_table({.us_weight_class = 700}));
  b.set_table("post", post_table(-8, true));
  b.set_table("fvar", fvar_table({{"wght", 100, 400, 900}, {"opsz", 8, 12, 72}}, 2));
  // Covers 0x20 to 0x7E, 95 code points, and spreads them over glyphs 1 to 3: 0x20 is 32, 32 % 3
  // is 2, so it maps to glyph 3. The + 1 keeps glyph 0 out, since that means unmapped.
  std::map<uint32_t, uint16_t> map;
  for (uint32_t cp = 0x20; cp < 0x7F; ++cp) map[cp] = static_cast<uint16_t>(cp % 3 + 1);
  b.set_table("cmap", cmap_table({{3, 1, cmap_format4(map, true)},
                                  {3, 10, cmap_format12({{0x20, 0x7E, 1}, {0x1F600, 0x1F60F, 2}})}}));
  b.set_table("glyf", Bytes(8)).set_table("loca", Bytes(10));
  return b;
}

// The directory record offset of `tag` in a single font built by SfntBuilder.
size_t record_of(const Bytes& font, std::string_view tag) {
  // An sfnt header has its big-endian table count at byte 4, and the 16-byte directory records
  // start at byte 12, each beginning with its tag.
  size_t count = font[4] << 8 | font[5];
  for (size_t i = 0; i < count; ++i) {
    if (std::string_view(reinterpret_cast<const char*>(&font[12 + 16 * i]), 4) == tag) return 12 + 16 * i;
  }
  // ADD_FAILURE marks the test failed but doesn't stop it, so a value must still be returned.
  ADD_FAILURE() << "no table " << tag;
  return 0;
}

// Byte offset of the table's data, read from bytes 8 to 11 of its directory record. The top byte
// is widened first so that shifting it by 24 can't reach an int's sign bit.
size_t table_of(const Bytes& font, std::string_view tag) {
  size_t r = record_of(font, tag);
  return size_t{font[r + 8]} << 24 | font[r + 9] << 16 | font[r + 10] << 8 | font[r + 11];
}

// A "ttcf" header declaring `count` faces whose offsets all point at `face`.
Bytes collection_repeating(const Bytes& face, uint32_t count) {
  BeWriter w;
  w.tag("ttcf").u32(0x00010000).u32(count);
  // The header is 12 fixed bytes and one 4-byte offset per face, so 300 faces take 1212 bytes and
  // each offset says 1212. The output grows by 4 bytes per declared face and holds the face only
  // once.
  uint32_t header = 12 + 4 * count;
  for (uint32_t i = 0; i < count; ++i) w.u32(header);
  Bytes out = w.take();
  // The face's table offsets move by the header's size.
  Bytes moved = face;
  size_t tables = face[4] << 8 | face[5];
  for (size_t i = 0; i < tables; ++i) {
    // Byte 8 of a directory record is the table's offset. It counts from the start of the file,
    // not of the face, which is why it has to be rewritten when a header is put in front.
    size_t at = 12 + 16 * i + 8;
    uint32_t offset = moved[at] << 24 | moved[at + 1] << 16 | moved[at + 2] << 8 | moved[at + 3];
    patch_u32(moved, at, offset + header);
  }
  out.insert(out.end(), moved.begin(), moved.end());
  return out;
}

// Checks the outcome for a whole file: how many faces come back and whether an error is set. An
// error is expected only where no face parsed, so a collection with one bad face among good ones
// has none.
TEST(ParseFontFile, FileLevelCases) {
  Bytes good = rich_face().build();
  Bytes no_hhea = SfntBuilder::minimal().remove_table("hhea").build();
  struct Case {
    const char* name;
    Bytes bytes;
    size_t faces;
    std::optional<std::string> error;
  };
  // Contents without a known magic still count as one face to try, hence the "face 0" errors,
  // while a collection that declares zero faces runs no attempt and has no error. When several
  // faces fail, the last one's message is kept, so the head and maxp pair reports face 1.
  const Case cases[] = {
      {"single font", good, 1, std::nullopt},
      {"empty file", {}, 0, "face 0: unknown magic"},
      {"not a font", {'%', 'P', 'D', 'F', '-', '1', '.', '4'}, 0, "face 0: unknown magic"},
      {"three bytes", {0, 1, 0}, 0, "face 0: unknown magic"},
      {"short ttcf", {'t', 't', 'c', 'f', 0, 2, 0, 0}, 0, "face 0: malformed font"},
      {"collection of none", {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0}, 0, std::nullopt},
      {"collection of 300", collection_repeating(good, 300), 256, std::nullopt},
      {"collection whose middle face fails",
       build_collection({rich_face(), SfntBuilder::minimal().remove_table("hhea"), rich_face()}), 2,
       std::nullopt},
      {"collection whose faces all fail",
       build_collection({SfntBuilder::minimal().remove_table("head"), SfntBuilder::minimal().remove_table("maxp")}),
       0, "face 1: the maxp table is missing or malformed"},
      {"collection declaring more faces than it has",
       [] {
         // Byte 8 of a collection header is the face count. The parser caps it at
         // kMaxFacesPerFile, so indices 0 to 255 are tried and the error comes from face 255, not
         // from face 0 with its missing hhea.
         Bytes b = build_collection({SfntBuilder::minimal().remove_table("hhea")});
         patch_u32(b, 8, 0xFFFFFFFF);
         return b;
       }(),
       0, "face 255: malformed font"},
      {"hhea missing", no_hhea, 0, "face 0: the hhea table is missing or malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size and mtime have nothing to do with the bytes, which shows that they are passed
    // through as given, while the hash must match the actual contents.
    FileResult result = parse_font_file("dir/font.ttf", 1234, 99, c.bytes);
    EXPECT_EQ(result.path, "dir/font.ttf");
    EXPECT_EQ(result.size, 1234u);
    EXPECT_EQ(result.mtime, 99);
    EXPECT_EQ(result.hash, XXH3_64bits(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(result.faces.size(), c.faces);
    EXPECT_EQ(result.error, c.error);
    // Strictly rising indices prove both the order and that no face appears twice.
    for (size_t i = 1; i < result.faces.size(); ++i) {
      EXPECT_LT(result.faces[i - 1].face_index, result.faces[i].face_index);
    }
  }
  // A failed face leaves a gap: face_index is the position in the collection, so the second parsed
  // face has index 2 and not 1.
  FileResult middle = parse(build_collection({rich_face(), SfntBuilder::minimal().remove_table("hhea"), rich_face()}));
  ASSERT_EQ(middle.faces.size(), 2u);
  EXPECT_EQ(middle.faces[1].face_index, 2u);
  EXPECT_EQ(middle.faces[1].family, "Rich");
  EXPECT_EQ(parse(collection_repeating(good, 300)).faces.back().face_index, 255u);
}

// Every result of a damaged font: parsed faces, or one of the reader's texts.
void expect_sound(const FileResult& result) {
  // The messages the reader may give for damaged data. "parser panic" is left out on purpose of
  // the check: an exception caught inside parse_font_file then fails the test here. A new reader
  // message has to be added to this set.
  static const std::set<std::string> kTexts = {
      "malformed font", "unknown magic", "face index is out of bounds",
      "the head table is missing or malformed", "the hhea table is missing or malformed",
      "the maxp table is missing or malformed"};
  // One parsed face is enough to rule out an error. Each face must have non-empty family and style
  // names, a weight from 100 to 1000 and a width from 1 to 9, whatever the damaged tables said.
  if (!result.faces.empty()) {
    EXPECT_FALSE(result.error);
    for (const FaceInfo& face : result.faces) {
      EXPECT_FALSE(face.family.empty());
      EXPECT_FALSE(face.style.empty());
      EXPECT_GE(face.weight, 100);
      EXPECT_LE(face.weight, 1000);
      EXPECT_GE(face.width, 1);
      EXPECT_LE(face.width, 9);
    }
    return;
  }
  if (!result.error) return;  // a collection that declares no face
  const std::string& error = *result.error;
  // The first ": " ends the "face N" prefix, so the text two characters further on is the reader's
  // message alone.
  size_t colon = error.find(": ");
  ASSERT_NE(colon, std::string::npos) << error;
  EXPECT_EQ(error.substr(0, 5), "face ") << error;
  EXPECT_TRUE(kTexts.count(error.substr(colon + 2))) << error;
}

// Tries every possible cut and damages every byte in turn, so the cost grows with the square of
// the font size; the fonts used here should stay small.
TEST(ParseFontFile, TruncatedAndBitFlippedFontsGiveResultsNotCrashes) {
  std::vector<std::pair<std::string, Bytes>> fonts = {
      {"rich face", rich_face().build()},
      {"collection", build_collection({rich_face(), rich_face()})},
  };
  // The fixture only adds a further input, so the test still runs on the built fonts if it can't
  // be read.
  if (auto fixture = read_file(VT_FIXTURE_DIR "/fonts/vellum-test-variable.ttf")) {
    fonts.emplace_back("variable fixture", *fixture);
  }
  for (const auto& [name, font] : fonts) {
    SCOPED_TRACE(name);
    // Runs from the empty file up to and including the whole font. Each cut is copied into its own
    // buffer, so the bytes after the cut aren't there to hide a read past the end.
    for (size_t length = 0; length <= font.size(); ++length) {
      Bytes cut(font.begin(), font.begin() + length);
      expect_sound(parse(cut));
    }
    for (size_t i = 0; i < font.size(); ++i) {
      // Flips the lowest bit, the highest bit and then all bits: small changes to a value, large
      // jumps or sign changes, and a full inversion. Each starts from a fresh copy, so damage
      // doesn't add up.
      for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes damaged = font;
        damaged[i] ^= flip;
        expect_sound(parse(damaged));
      }
    }
  }
}

// Sets one count or length field at a time to a huge value and checks what is still read from the
// rest of the font.
TEST(ParseFontFile, HugeCountsAreBounded) {
  const Bytes font = rich_face().build();
  struct Case {
    const char* name;
    // Patches one field of the copy in place; check then states the exact result, and expect_sound
    // is applied on top.
    std::function<void(Bytes&)> damage;
    std::function<void(const FileResult&)> check;
  };
  const Case cases[] = {
      {"numTables 65535", [](Bytes& b) { patch_u16(b, 4, 0xFFFF); },
       [](const FileResult& r) { EXPECT_EQ(r.error, "face 0: malformed font"); }},
      {"table length 4 GiB", [](Bytes& b) { patch_u32(b, record_of(b, "cmap") + 12, 0xFFFFFFFF); },
       [](const FileResult& r) { EXPECT_EQ(r.faces.at(0).chars, 0u); }},
      {"cmap numTables 65535", [](Bytes& b) { patch_u16(b, table_of(b, "cmap") + 2, 0xFFFF); },
       [](const FileResult& r) { EXPECT_EQ(r.faces.size(), 1u); }},
      {"format 12 numGroups 2^32-1",
       [](Bytes& b) {
         // The second encoding record starts at byte 12 of the cmap table and has its subtable
         // offset at byte 16. A format 12 subtable keeps its group count at byte 12. The 95
         // characters expected are 0x20 to 0x7E, without the 16 from 0x1F600 that only this
         // subtable maps.
         size_t cmap = table_of(b, "cmap");
         size_t sub = cmap + (b[cmap + 12 + 4] << 24 | b[cmap + 13 + 4] << 16 | b[cmap + 14 + 4] << 8 | b[cmap + 15 + 4]);
         patch_u32(b, sub + 12, 0xFFFFFFFF);
       },
       [](const FileResult& r) { EXPECT_EQ(r.faces.at(0).chars, 95u); }},
      {"name count 65535", [](Bytes& b) { patch_u16(b, table_of(b, "name") + 2, 0xFFFF); },
       [](const FileResult& r) { EXPECT_EQ(r.faces.at(0).family, "Rich"); }},
      {"fvar axisCount 65535", [](Bytes& b) { patch_u16(b, table_of(b, "fvar") + 8, 0xFFFF); },
       [](const FileResult& r) {
         // The bad axis count drops the axes and the variable flag, but the instance count is a
         // separate header field and is still reported as 2.
         EXPECT_FALSE(r.faces.at(0).variable);
         EXPECT_TRUE(r.faces.at(0).axes.empty());
         EXPECT_EQ(r.faces.at(0).instances, 2);
       }},
      {"format 4 segCountX2 65534",
       [](Bytes& b) {
         // The first encoding record has its subtable offset at byte 8 of the cmap table, and a
         // format 4 subtable keeps segCountX2 at byte 6. The expected 0 means the untouched format
         // 12 subtable doesn't make up for the broken one.
         size_t cmap = table_of(b, "cmap");
         size_t sub = cmap + (b[cmap + 8] << 24 | b[cmap + 9] << 16 | b[cmap + 10] << 8 | b[cmap + 11]);
         patch_u16(b, sub + 6, 0xFFFE);
       },
       [](const FileResult& r) { EXPECT_EQ(r.faces.at(0).chars, 0u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = font;
    c.damage(damaged);
    FileResult result = parse(damaged);
    c.check(result);
    expect_sound(result);
  }
}

// A collection whose faces all carry names of the greatest length a name
// record allows keeps bounded texts: each cut at a UTF-8 boundary, and the
// file's total bounded.
TEST(ParseFontFile, LongNamesAreBoundedPerTextAndPerFile) {
  // The character takes three bytes in UTF-8, and neither limit is a multiple of three, so a plain
  // cut at the limit would split it.
  std::string long_text;
  for (int i = 0; i < 30000; ++i) long_text += "\u4E2D";  // 60,000 bytes of UTF-16, 90,000 of UTF-8
  SfntBuilder face = SfntBuilder::minimal();
  face.set_table("name", name_table({{3, 1, 0x409, 1, "Long"}, {3, 1, 0x409, 0, long_text},
                                     {3, 1, 0x409, 13, long_text}}));
  // Each face keeps two texts of 32,766 bytes, so about 64 faces use up the 4 MiB allowance. With
  // 80 the last ones fall under the small limit.
  const size_t face_count = 80;
  FileResult result = parse(build_collection(std::vector<SfntBuilder>(face_count, face)));
  ASSERT_EQ(result.faces.size(), face_count);
  size_t total = 0;
  for (const FaceInfo& info : result.faces) {
    EXPECT_EQ(info.family, "Long");
    EXPECT_LE(info.copyright.size(), kMaxNameTextBytes);
    EXPECT_EQ(info.copyright.size() % 3, 0u) << "cut inside a character";
    total += info.copyright.size() + info.license.size();
  }
  // 32768 / 3 * 3 is 32766: the cut steps back two bytes from 32768 to the start of a character.
  EXPECT_EQ(result.faces[0].license.size(), kMaxNameTextBytes / 3 * 3);
  EXPECT_LE(result.faces.back().license.size(), kMinNameTextBytes);
  // The extra terms allow for texts kept after the allowance is used up, at most kMinNameTextBytes
  // each, and for a full-length text that started just below it.
  EXPECT_LT(total, kMaxFileTextBytes + face_count * 2 * kMinNameTextBytes + 2 * kMaxNameTextBytes);
}

// Pins the metadata of the fixture fonts. Unlike the damage test, this one needs each file and
// stops at the first that can't be read.
TEST(ParseFontFile, FixtureFonts) {
  struct Case {
    const char* file;
    size_t faces;
    const char* family;
    const char* style;
    uint8_t outline;
    bool italic, variable, color;
  };
  const Case cases[] = {
      {"vellum-test.ttf", 1, "Vellum Test", "Regular", kOutlineTrueType, false, false, false},
      {"vellum-test-bolditalic.ttf", 1, "Vellum Test", "Bold Italic", kOutlineTrueType, true, false, false},
      {"vellum-test-cff.otf", 1, "Vellum Test CFF", "Regular", kOutlineCff, false, false, false},
      {"vellum-test-variable.ttf", 1, "Vellum Test Variable", "Regular", kOutlineTrueType, false, true, false},
      {"vellum-test.ttc", 2, "Vellum Test", "Regular", kOutlineTrueType, false, false, false},
      {"noto-color-emoji-subset.ttf", 1, "Noto Color Emoji", "Regular", kOutlineNone, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::optional<Bytes> bytes = read_file(std::string(VT_FIXTURE_DIR "/fonts/") + c.file);
    ASSERT_TRUE(bytes);
    FileResult result = parse(*bytes);
    EXPECT_FALSE(result.error);
    ASSERT_EQ(result.faces.size(), c.faces);
    // Only the first face is compared; for the two-face collection the second is covered by the
    // face count alone.
    const FaceInfo& face = result.faces[0];
    EXPECT_EQ(face.family, c.family);
    EXPECT_EQ(face.style, c.style);
    EXPECT_EQ(face.outline, c.outline);
    EXPECT_EQ(face.italic, c.italic);
    EXPECT_EQ(face.variable, c.variable);
    EXPECT_EQ(face.color, c.color);
  }
}

// Installed Debian font packages (scripts/install-deps), through the whole path.
TEST(ParseFontFile, InstalledFonts) {
  struct Case {
    const char* path;
    std::function<void(const FileResult&)> check;
  };
  const Case cases[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
       [](const FileResult& r) {
         // at(0) throws when no face was parsed, which GoogleTest reports as a failure, where
         // operator[] would be undefined behavior.
         const FaceInfo& f = r.faces.at(0);
         EXPECT_EQ(f.family, "DejaVu Sans");
         EXPECT_EQ(f.style, "Book");
         EXPECT_EQ(f.outline, kOutlineTrueType);
         EXPECT_EQ(f.vendor, "PfEd");
         EXPECT_GT(f.glyphs, 5000);
         EXPECT_GT(f.chars, 5000u);
         // The mask picks bits 0, 2, 3 and 4. Bit 1, Latin Extended, isn't in it, so its value
         // doesn't matter here.
         EXPECT_EQ(f.scripts & 0b11101, 0b11101u);  // Latin, Vietnamese, Greek, Cyrillic
         EXPECT_EQ(f.primary_script, 0);
         EXPECT_FALSE(f.mono);
       }},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf",
       [](const FileResult& r) {
         EXPECT_TRUE(r.faces.at(0).mono);
         EXPECT_TRUE(r.faces.at(0).italic);
       }},
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf",
       [](const FileResult& r) {
         const FaceInfo& f = r.faces.at(0);
         EXPECT_EQ(f.family, "Nimbus Sans");
         EXPECT_EQ(f.style, "Bold");
         EXPECT_EQ(f.weight, 700);
         EXPECT_EQ(f.outline, kOutlineCff);
       }},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
       [](const FileResult& r) {
         ASSERT_GE(r.faces.size(), 5u);
         EXPECT_EQ(r.faces[0].family, "Noto Sans CJK JP");
         EXPECT_EQ(r.faces[1].family, "Noto Sans CJK KR");
         for (const FaceInfo& f : r.faces) {
           EXPECT_EQ(f.outline, kOutlineCff);
           // The shift binds tighter than the mask, so this tests bits 16, 17 and 18.
           EXPECT_EQ(f.scripts >> 16 & 0b111, 0b111u);  // Japanese, Chinese, Korean
           // Korean comes before Chinese and Japanese in the primary order, so each face gets 18,
           // the one named JP included.
           EXPECT_EQ(f.primary_script, 18);
           EXPECT_GT(f.chars, 40000u);
         }
       }},
      {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
       [](const FileResult& r) {
         const FaceInfo& f = r.faces.at(0);
         EXPECT_EQ(f.family, "Noto Color Emoji");
         EXPECT_TRUE(f.color);
         EXPECT_EQ(f.outline, kOutlineNone);
         // 255 is the value for no primary script, as no script row is covered.
         EXPECT_EQ(f.primary_script, 255);
       }},
      {"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf",
       [](const FileResult& r) {
         const FaceInfo& f = r.faces.at(0);
         EXPECT_EQ(f.family, "Inter");
         EXPECT_TRUE(f.variable);
         ASSERT_EQ(f.axes.size(), 2u);
         EXPECT_EQ(f.axes[0].tag, "wght");
         EXPECT_EQ(f.axes[0].min, 100);
         EXPECT_EQ(f.axes[0].default_value, 400);
         EXPECT_EQ(f.axes[0].max, 900);
         EXPECT_EQ(f.axes[1].tag, "slnt");
         EXPECT_EQ(f.axes[1].min, -10);
         EXPECT_GT(f.instances, 0);
       }},
  };
  // Paths that couldn't be read are gathered and reported together at the end, so one missing
  // package doesn't keep the other fonts from being checked.
  std::string missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<Bytes> bytes = read_file(c.path);
    if (!bytes) {
      missing += std::string(" ") + c.path;
      continue;
    }
    FileResult result = parse_font_file(c.path, bytes->size(), 0, *bytes);
    // The streamed message is evaluated only when the expectation fails, which is when error holds
    // a value to dereference.
    EXPECT_FALSE(result.error) << *result.error;
    c.check(result);
  }
  EXPECT_EQ(missing, "") << "not installed (scripts/install-deps)";
}

}  // namespace
}  // namespace glyphbase
