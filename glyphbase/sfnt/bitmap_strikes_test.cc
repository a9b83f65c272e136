/*
 * Builds a small colour bitmap font in memory and checks what BitmapStrikes reads back from it.
 * One helper lays out a matching pair of location and data tables; the tests put them in a font,
 * open it as a face and look glyphs up. One test covers intact tables, the other an oversized
 * image and a shortened location table.
 */
#include "glyphbase/sfnt/bitmap_strikes.h"

#include <gtest/gtest.h>

#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// Enough of a PNG for the reader: the signature and some bytes.
Bytes fake_png(uint8_t tag) {
  // The tag starts at byte 8, right after the signature, so a test can tell from that byte whose
  // image it got.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 8; ++i) png.push_back(tag);
  return png;
}

// One 50 ppem strike over glyphs 1..3: glyph 1 through index format 2 and
// glyphs 2 and 3 through index format 5, all image format 19 (metrics in the
// index: 12 x 10 pixels, bearing (1, 8)).
struct Tables {
  Bytes cblc, cbdt;
};
// A nonzero image_size_patch replaces only the size declared in glyph 1's subtable; 0 keeps the
// true size.
Tables cblc_cbdt(uint32_t image_size_patch = 0) {
  BeWriter cbdt;
  cbdt.u32(0x00030000);
  uint32_t slot = 4 + 16;  // dataLen + PNG
  for (uint8_t g = 1; g <= 3; ++g) cbdt.u32(16).bytes(fake_png(g));
  BeWriter big_metrics;
  big_metrics.u8(10).u8(12).u8(1).u8(8).u8(12).u8(0).u8(0).u8(0);

  BeWriter sub1, sub2;
  sub1.u16(2).u16(19).u32(4).u32(image_size_patch ? image_size_patch : slot)
      .bytes(big_metrics.data());
  // Glyph 1's slot takes bytes 4 to 23 of the data table, so this subtable's images start at 4 +
  // 20 = 24.
  sub2.u16(5).u16(19).u32(4 + slot).u32(slot).bytes(big_metrics.data()).u32(2).u16(2).u16(3);
  BeWriter array;
  array.u16(1).u16(1).u32(16);
  // Offsets count from the start of the array: two 8-byte records put the first subtable at 16 and
  // this one at 16 + 20 = 36.
  array.u16(2).u16(3).u32(static_cast<uint32_t>(16 + sub1.size()));
  array.bytes(sub1.data()).bytes(sub2.data());

  BeWriter cblc;
  cblc.u32(0x00030000).u32(1);
  // The array follows the 8-byte header and the single 48-byte strike record, at 56.
  cblc.u32(8 + 48).u32(static_cast<uint32_t>(array.size())).u32(2).u32(0);
  cblc.zeros(24);
  cblc.u16(1).u16(3).u8(50).u8(50).u8(32).u8(1);
  cblc.bytes(array.data());
  return {cblc.take(), cbdt.take()};
}

TEST(BitmapStrikesTest, ColourBitmapIndexFormats) {
  Tables t = cblc_cbdt();
  Bytes font = SfntBuilder::minimal(8).set_table("CBLC", t.cblc).set_table("CBDT", t.cbdt).build();
  Result<SfntFace> face = SfntFace::open(font, 0);
  ASSERT_TRUE(face);
  BitmapStrikes strikes(*face);
  ASSERT_TRUE(strikes.any());
  for (uint16_t glyph : {1, 2, 3}) {
    // The request for 20 is met by the only strike, 50.
    std::optional<RasterImage> image = strikes.find(glyph, 20);
    ASSERT_TRUE(image) << glyph;
    EXPECT_EQ(image->format, RasterFormat::kPng) << glyph;
    EXPECT_EQ(image->pixels_per_em, 50);
    EXPECT_EQ(image->width, 12u);
    EXPECT_EQ(image->height, 10u);
    EXPECT_EQ(image->x, 1);
    EXPECT_EQ(image->y, 8 - 10);
    EXPECT_EQ(image->data.u8(8), glyph) << "the glyph's own image";
  }
  EXPECT_FALSE(strikes.find(4, 50));
  EXPECT_FALSE(strikes.find(0, 50));
}

TEST(BitmapStrikesTest, DamagedTablesGiveNoImage) {
  // An image size that runs past the data table.
  Tables t = cblc_cbdt(0x7FFFFFFF);
  Bytes font = SfntBuilder::minimal(8).set_table("CBLC", t.cblc).set_table("CBDT", t.cbdt).build();
  Result<SfntFace> face = SfntFace::open(font, 0);
  ASSERT_TRUE(face);
  EXPECT_FALSE(BitmapStrikes(*face).find(1, 50));
  // Every truncation of the location table.
  Tables good = cblc_cbdt();
  for (size_t cut = 0; cut < good.cblc.size(); cut += 3) {
    Bytes cblc(good.cblc.begin(), good.cblc.begin() + static_cast<long>(cut));
    Bytes cut_font = SfntBuilder::minimal(8).set_table("CBLC", cblc).set_table("CBDT", good.cbdt).build();
    Result<SfntFace> cut_face = SfntFace::open(cut_font, 0);
    ASSERT_TRUE(cut_face);
    BitmapStrikes strikes(*cut_face);
    // Results are not compared, since a late cut can leave some glyphs' entries whole.
    for (uint16_t glyph = 0; glyph < 5; ++glyph) strikes.find(glyph, 50);
  }
}

}  // namespace
}  // namespace glyphbase
