/*
 * Checks how the sfnt reader opens fonts and collections, finds tables and walks name records. The
 * fonts are built in memory by SfntBuilder; a fault goes into a table before the build, or into
 * the finished bytes when the directory or collection header is the target. SfntFace::open must
 * refuse a missing or malformed head, hhea or maxp with an exact text, while a bad optional table
 * leaves the face open and only makes its accessor come back empty or false.
 */
#include "glyphbase/sfnt/sfnt_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// A minimal font changed by `edit`.
Bytes minimal_with(const std::function<void(SfntBuilder&)>& edit) {
  SfntBuilder builder = SfntBuilder::minimal();
  edit(builder);
  return builder.build();
}

// Offset of the directory record of the table with sorted position `i`.
size_t record_at(size_t i) { return 12 + 16 * i; }

struct OpenCase {
  const char* name;
  std::function<Bytes()> make;
  uint32_t face_index;
  const char* error;  // nullptr: opens
};

// Inputs that could fail in two ways pin down which text wins: three bytes cannot hold a magic and
// give the magic text, while eight bytes with a known magic are malformed. unitsPerEm is tested at
// its limit, where 16384 opens and 16385 does not.
TEST(SfntReader, OpenRefusesWithTheReaderTexts) {
  const OpenCase cases[] = {
      {"minimal font", [] { return SfntBuilder::minimal().build(); }, 0, nullptr},
      {"OTTO magic",
       [] {
         // Only head, hhea and maxp are set, so a font with the OTTO magic opens even without a
         // CFF table.
         SfntBuilder b(kSfntVersionCff);
         return b.set_table("head", head_table()).set_table("hhea", hhea_table())
             .set_table("maxp", maxp_table(1)).build();
       },
       0, nullptr},
      {"true magic",
       [] {
         Bytes b = SfntBuilder::minimal().build();
         patch_u32(b, 0, 0x74727565);
         return b;
       },
       0, nullptr},
      {"empty file", [] { return Bytes{}; }, 0, "unknown magic"},
      {"three bytes", [] { return Bytes{0, 1, 0}; }, 0, "unknown magic"},
      {"not a font", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0}; }, 0,
       "unknown magic"},
      {"known magic, 8 bytes", [] { return Bytes{0, 1, 0, 0, 0, 0, 0, 0}; }, 0, "malformed font"},
      {"ttcf of 11 bytes", [] { return Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0}; }, 0,
       "malformed font"},
      {"index 1 of a single font", [] { return SfntBuilder::minimal().build(); }, 1,
       "face index is out of bounds"},
      {"index 2 of a two-face collection",
       [] { return build_collection({SfntBuilder::minimal(), SfntBuilder::minimal()}); }, 2,
       "face index is out of bounds"},
      {"collection offsets array cut",
       [] { return Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 20}; }, 1,
       "malformed font"},
      {"collection offset past the end",
       [] {
         Bytes b = build_collection({SfntBuilder::minimal()});
         // The first entry of the offsets array sits at 12, after the tag, version and count. A
         // face at 0xFFFFFFF0 is past the end, and adding 16 to it in 32 bits would wrap to 0.
         patch_u32(b, 12, 0xFFFFFFF0);
         return b;
       },
       0, "malformed font"},
      {"collection face with unknown magic",
       [] {
         Bytes b = build_collection({SfntBuilder::minimal()});
         // With one face the collection header takes 12 + 4 bytes, so this overwrites the magic of
         // the face itself and leaves the ttcf tag intact.
         patch_u32(b, 16, 0x74797031);  // "typ1"
         return b;
       },
       0, "unknown magic"},
      {"directory past the end",
       [] {
         Bytes b = SfntBuilder::minimal().build();
         // The table count is at offset 4. 65,535 records of 16 bytes would need 1,048,560 bytes
         // after the 12-byte header.
         patch_u16(b, 4, 0xFFFF);
         return b;
       },
       0, "malformed font"},
      {"no tables", [] { return SfntBuilder().build(); }, 0,
       "the head table is missing or malformed"},
      {"head short", [] { return SfntBuilder::minimal().set_table("head", Bytes(53)).build(); }, 0,
       "the head table is missing or malformed"},
      {"head version 2",
       [] {
         Bytes head = head_table();
         patch_u16(head, 0, 2);
         return SfntBuilder::minimal().set_table("head", head).build();
       },
       0, "the head table is missing or malformed"},
      {"unitsPerEm 0", [] { return SfntBuilder::minimal().set_table("head", head_table(0)).build(); },
       0, "the head table is missing or malformed"},
      {"unitsPerEm 16384",
       [] { return SfntBuilder::minimal().set_table("head", head_table(16384)).build(); }, 0,
       nullptr},
      {"unitsPerEm 16385",
       [] { return SfntBuilder::minimal().set_table("head", head_table(16385)).build(); }, 0,
       "the head table is missing or malformed"},
      {"head past the end",
       [] {
         Bytes b = SfntBuilder::minimal().build();  // sorted: head, hhea, maxp
         patch_u32(b, record_at(0) + 12, 0x10000);
         return b;
       },
       0, "the head table is missing or malformed"},
      {"head offset wraps",
       [] {
         Bytes b = SfntBuilder::minimal().build();
         // At + 8 a record holds the table's offset. The bounds check must not add in 32 bits:
         // 0xFFFFFFF0 plus a 54-byte head wraps to 38, which lies inside the file.
         patch_u32(b, record_at(0) + 8, 0xFFFFFFF0);
         return b;
       },
       0, "the head table is missing or malformed"},
      {"hhea missing", [] { return SfntBuilder::minimal().remove_table("hhea").build(); }, 0,
       "the hhea table is missing or malformed"},
      {"hhea short", [] { return SfntBuilder::minimal().set_table("hhea", Bytes(35)).build(); }, 0,
       "the hhea table is missing or malformed"},
      {"maxp missing", [] { return SfntBuilder::minimal().remove_table("maxp").build(); }, 0,
       "the maxp table is missing or malformed"},
      {"maxp 0 glyphs", [] { return SfntBuilder::minimal(0).build(); }, 0,
       "the maxp table is missing or malformed"},
      {"maxp 1.0 cut to 6 bytes",
       [] {
         Bytes maxp = maxp_table(5, true);
         // Six bytes keep the version and the glyph count, which is all that version 0.5 has, so
         // the refusal comes from the longer layout of version 1.0.
         maxp.resize(6);
         return SfntBuilder::minimal().set_table("maxp", maxp).build();
       },
       0, "the maxp table is missing or malformed"},
      {"maxp 1.0", [] { return SfntBuilder::minimal().set_table("maxp", maxp_table(5, true)).build(); },
       0, nullptr},
      {"maxp version 2",
       [] {
         Bytes maxp = maxp_table(5);
         patch_u32(maxp, 0, 0x00020000);
         return SfntBuilder::minimal().set_table("maxp", maxp).build();
       },
       0, "the maxp table is missing or malformed"},
      {"head checked before maxp",
       [] { return SfntBuilder::minimal().remove_table("head").remove_table("maxp").build(); }, 0,
       "the head table is missing or malformed"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.make();
    Result<SfntFace> face = SfntFace::open(bytes, c.face_index);
    if (c.error) {
      // Fatal, so that the text is compared only once open is known to have failed.
      ASSERT_FALSE(face.is_ok());
      EXPECT_EQ(face.message(), c.error);
    } else {
      ASSERT_TRUE(face.is_ok()) << face.message();
    }
  }
}

// The count is what the header states, not what the file can hold: patched to 0xFFFFFFFF it comes
// back unchanged. Eleven bytes of ttcf end inside the count field and yield 1, although open
// refuses the same bytes, so a count does not promise that a face opens.
TEST(SfntReader, DeclaredFaceCount) {
  EXPECT_EQ(sfnt_declared_face_count(SfntBuilder::minimal().build()), 1u);
  EXPECT_EQ(sfnt_declared_face_count(Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0}), 1u);
  Bytes three = build_collection({SfntBuilder::minimal(), SfntBuilder::minimal(), SfntBuilder::minimal()});
  EXPECT_EQ(sfnt_declared_face_count(three), 3u);
  patch_u32(three, 8, 0xFFFFFFFF);
  EXPECT_EQ(sfnt_declared_face_count(three), 0xFFFFFFFFu);
}

// The glyph counts 3 and 7 show which directory was followed; a reader that took the first face
// regardless would report 3 for index 1.
TEST(SfntReader, CollectionFacesReadTheirOwnTables) {
  Bytes bytes = build_collection({SfntBuilder::minimal(3), SfntBuilder::minimal(7)});
  for (uint32_t i : {0u, 1u}) {
    Result<SfntFace> face = SfntFace::open(bytes, i);
    ASSERT_TRUE(face.is_ok()) << face.message();
    EXPECT_EQ(face->num_glyphs(), i == 0 ? 3 : 7);
    EXPECT_EQ(face->face_index(), i);
  }
}

TEST(SfntReader, TableLookupUsesTheFirstRecordWithinTheFile) {
  Bytes body = {1, 2, 3, 4, 5};
  SfntBuilder builder = SfntBuilder::minimal();
  builder.set_table("zzzz", body).add_duplicate_table("zzzz", {9, 9});
  Bytes bytes = builder.build();  // sorted: head, hhea, maxp, zzzz, zzzz
  {
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    ASSERT_TRUE(face.is_ok());
    std::optional<ByteView> table = face->table(make_tag("zzzz"));
    ASSERT_TRUE(table);
    EXPECT_EQ(Bytes(table->data(), table->data() + table->size()), body);
    EXPECT_FALSE(face->table(make_tag("none")));
  }
  // Offset plus length one byte past the file: missing, and the second
  // record with the tag is not consulted.
  uint32_t offset = bytes[record_at(3) + 8] << 24 | bytes[record_at(3) + 9] << 16 |
                    bytes[record_at(3) + 10] << 8 | bytes[record_at(3) + 11];
  // In a 200-byte file with the table at 160, the length becomes 41 and the range ends at 201. The
  // face still opens, because zzzz is not a required table.
  patch_u32(bytes, record_at(3) + 12, static_cast<uint32_t>(bytes.size()) - offset + 1);
  Result<SfntFace> face = SfntFace::open(bytes, 0);
  ASSERT_TRUE(face.is_ok());
  EXPECT_FALSE(face->table(make_tag("zzzz")));
  // Exactly to the end of the file: found.
  patch_u32(bytes, record_at(3) + 12, static_cast<uint32_t>(bytes.size()) - offset);
  EXPECT_TRUE(SfntFace::open(bytes, 0)->table(make_tag("zzzz")));
}

// Damage to the second record leaves one readable, even though the third is intact. Storage holds
// 6 bytes, so a 2-byte string at offset 5 would end at 7. The whole table is 48 bytes, so a count
// of 65,535 still yields three: a fourth record would need bytes 42 to 53.
TEST(SfntReader, NameRecordsStopAtTheFirstUnreadable) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    size_t readable;
  };
  // Three records of 2 bytes each; the records start at 6, storage at 42.
  const Case cases[] = {
      {"intact", [](Bytes&) {}, 3},
      {"platform 5 in the second", [](Bytes& t) { patch_u16(t, 6 + 12, 5); }, 1},
      {"string past the storage", [](Bytes& t) { patch_u16(t, 6 + 12 + 10, 5); }, 1},
      {"count beyond the table", [](Bytes& t) { patch_u16(t, 2, 0xFFFF); }, 3},
      {"storage offset past the table", [](Bytes& t) { patch_u16(t, 4, 0xFFFF); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table = name_table({{3, 1, 0x409, 1, "A"}, {3, 1, 0x409, 2, "B"}, {1, 0, 0, 3, "CC"}});
    c.damage(table);
    Bytes bytes = SfntBuilder::minimal().set_table("name", table).build();
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    ASSERT_TRUE(face.is_ok());
    size_t seen = 0;
    // The comma operator counts the record and returns true, which keeps the walk going.
    face->name().for_each([&](const NameRecord&) { return ++seen, true; });
    EXPECT_EQ(seen, c.readable);
  }
}

// A hostile name table: every record points at one 60,000-byte string, so
// the table is small but reading every string is not. A walk within the
// budget charges only the records it wants and stops at the first that no
// longer fits.
TEST(SfntReader, NameWalkWithinTheBudget) {
  // Must fit the 16-bit length field of a name record, at most 65,535.
  constexpr uint64_t kString = 60000;
  constexpr uint64_t kFit = NameTable::kReadBudget / kString;  // 17 strings fit
  // Records alternate name IDs 1 and 2; all share the string at offset 0.
  auto table = [](uint16_t records) {
    BeWriter w;
    // Storage begins right after the records, for 60 of them at 6 + 12 * 60 = 726. The table is
    // then 60,726 bytes, while its strings add up to 3,600,000.
    w.u16(0).u16(records).u16(static_cast<uint16_t>(6 + 12 * records));
    for (uint16_t i = 0; i < records; ++i) w.u16(3).u16(1).u16(0x409).u16(1 + i % 2).u16(kString).u16(0);
    w.zeros(kString);
    return w.take();
  };
  struct Case {
    const char* name;
    std::function<bool(const NameRecord&)> wanted;
    uint64_t stop_after;  // fn returns false after this many calls
    uint64_t calls;
  };
  // Of the 60 records, 30 have name ID 1, more than the 17 that fit, so the budget and not the end
  // of the table stops that walk. If unwanted records were charged too, records 0 to 16 would use
  // it up and only 9 calls would be made.
  const Case cases[] = {
      {"every record wanted", [](const NameRecord&) { return true; }, 1000, kFit},
      {"records not wanted cost nothing", [](const NameRecord& r) { return r.nameID == 1; }, 1000, kFit},
      {"fn stops the walk", [](const NameRecord&) { return true; }, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = SfntBuilder::minimal().set_table("name", table(60)).build();
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    ASSERT_TRUE(face.is_ok());
    uint64_t calls = 0;
    face->name().for_each_within_budget(c.wanted, [&](const NameRecord& record) {
      EXPECT_TRUE(c.wanted(record));
      EXPECT_EQ(record.string.size(), kString);
      // With stop_after 3 this returns true, true, false, so the call that ends the walk is itself
      // counted.
      return ++calls < c.stop_after;
    });
    EXPECT_EQ(calls, c.calls);
  }
}

// These optional tables do not decide whether a font opens: a table that is too short or has the
// wrong version is reported as absent. Two bytes are enough for OS/2, while 31 are too few for
// post.
TEST(SfntReader, AcceptedTables) {
  struct Case {
    const char* name;
    std::function<void(SfntBuilder&)> edit;
    bool os2, post, fvar;
  };
  Bytes fvar_v2 = fvar_table({{"wght", 100, 400, 900}});
  patch_u16(fvar_v2, 0, 2);
  Bytes fvar_axis_size = fvar_table({{"wght", 100, 400, 900}});
  patch_u16(fvar_axis_size, 10, 24);
  Bytes fvar_cut = fvar_table({{"wght", 100, 400, 900}, {"wdth", 50, 100, 200}});
  // The header of 16, one whole axis of 20 and 19 bytes of the second, one short of the full 56.
  // The table is dropped as a whole rather than kept with its first axis.
  fvar_cut.resize(16 + 20 + 19);
  const Case cases[] = {
      {"none", [](SfntBuilder&) {}, false, false, false},
      {"all", [](SfntBuilder& b) {
         b.set_table("OS/2", os2_table()).set_table("post", post_table())
             .set_table("fvar", fvar_table({{"wght", 100, 400, 900}}));
       }, true, true, true},
      {"OS/2 of 2 bytes, post of 31", [](SfntBuilder& b) {
         b.set_table("OS/2", os2_table({.length = 2})).set_table("post", Bytes(31));
       }, true, false, false},
      {"OS/2 of 1 byte", [](SfntBuilder& b) { b.set_table("OS/2", Bytes(1)); }, false, false, false},
      {"fvar without axes", [](SfntBuilder& b) { b.set_table("fvar", fvar_table({}, 3)); },
       false, false, false},
      {"fvar version 2", [&](SfntBuilder& b) { b.set_table("fvar", fvar_v2); }, false, false, false},
      {"fvar axisSize 24", [&](SfntBuilder& b) { b.set_table("fvar", fvar_axis_size); },
       false, false, false},
      {"fvar axes cut", [&](SfntBuilder& b) { b.set_table("fvar", fvar_cut); }, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = minimal_with(c.edit);
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    ASSERT_TRUE(face.is_ok());
    EXPECT_EQ(face->os2().has_value(), c.os2);
    EXPECT_EQ(face->post().has_value(), c.post);
    EXPECT_EQ(face->fvar().has_value(), c.fvar);
  }
}

// A tag alone does not set a flag: glyf needs a loca with one offset more than there are glyphs,
// and data of major version 2 does not count under the CFF tag.
TEST(SfntReader, OutlineAndColourTables) {
  Bytes cff = {1, 0, 4, 4, 0, 0};
  // A 5-byte header, then a top DICT of the stated length 1. The cut case states 9 in the same 6
  // bytes, where 14 would be needed.
  Bytes cff2 = {2, 0, 5, 0, 1, 0};
  struct Case {
    const char* name;
    std::function<void(SfntBuilder&)> edit;
    bool glyf, cff, cff2, colr, svg, sbix, cbdt;
  };
  const Case cases[] = {
      {"nothing", [](SfntBuilder&) {}, false, false, false, false, false, false, false},
      // 8 glyphs, short loca: 9 offsets of 2 bytes.
      {"glyf with loca", [](SfntBuilder& b) { b.set_table("glyf", Bytes(4)).set_table("loca", Bytes(18)); },
       true, false, false, false, false, false, false},
      {"loca one offset short", [](SfntBuilder& b) { b.set_table("glyf", Bytes(4)).set_table("loca", Bytes(17)); },
       false, false, false, false, false, false, false},
      {"long loca needed", [](SfntBuilder& b) {
         // Index format 1 makes loca offsets 4 bytes wide, so 9 of them need 36 bytes and the 18
         // that served the short format are too few.
         b.set_table("head", head_table(1000, 1)).set_table("glyf", Bytes(4)).set_table("loca", Bytes(18));
       }, false, false, false, false, false, false, false},
      {"glyf without loca", [](SfntBuilder& b) { b.set_table("glyf", Bytes(4)); },
       false, false, false, false, false, false, false},
      {"CFF", [&](SfntBuilder& b) { b.set_table("CFF ", cff); }, false, true, false, false, false, false, false},
      {"CFF major 2", [&](SfntBuilder& b) { b.set_table("CFF ", cff2); }, false, false, false, false, false, false, false},
      {"CFF2", [&](SfntBuilder& b) { b.set_table("CFF2", cff2); }, false, false, true, false, false, false, false},
      {"CFF2 top DICT cut", [&](SfntBuilder& b) { b.set_table("CFF2", Bytes{2, 0, 5, 0, 9, 0}); },
       false, false, false, false, false, false, false},
      {"colour headers", [](SfntBuilder& b) {
         // The shortest lengths that count, filled with zeros; the next case makes each table one
         // byte shorter and all four flags turn false.
         b.set_table("COLR", Bytes(14)).set_table("SVG ", Bytes(10)).set_table("sbix", Bytes(8)).set_table("CBDT", Bytes(4));
       }, false, false, false, true, true, true, true},
      {"colour tables too short", [](SfntBuilder& b) {
         b.set_table("COLR", Bytes(13)).set_table("SVG ", Bytes(9)).set_table("sbix", Bytes(7)).set_table("CBDT", Bytes(3));
       }, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = minimal_with(c.edit);
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    ASSERT_TRUE(face.is_ok());
    EXPECT_EQ(face->has_glyf_outlines(), c.glyf);
    EXPECT_EQ(face->has_cff_outlines(), c.cff);
    EXPECT_EQ(face->has_cff2_outlines(), c.cff2);
    EXPECT_EQ(face->has_colr(), c.colr);
    EXPECT_EQ(face->has_svg(), c.svg);
    EXPECT_EQ(face->has_sbix(), c.sbix);
    EXPECT_EQ(face->has_cbdt(), c.cbdt);
  }
}

}  // namespace
}  // namespace glyphbase
